/*
 * Checks at compile time that the cut's size lookup agrees with its table and bytes, and anchors
 * the class's virtual functions.
 */
#include "commands/vorn_partial_cut.h"

namespace quillor {

static_assert(CVornPartialCut::kSizeTable[1].nId == 0 &&
                  CVornPartialCut::SizeOf(CVornPartialCut::kCut) ==
                      sizeof CVornPartialCut::kCutBytes &&
                  CVornPartialCut::SizeOf(0) == 0,
              "the cut's size lookup differs from its size table");

CVornPartialCut::~CVornPartialCut() = default;

} // namespace quillor
