// Empties a JSON value without allocating. The JSON library's destructor of
// an array or object reserves a vector for its elements first: when that
// allocation fails in a destructor, the program ends. Emptying the children
// first and the containers after them, deepest first, leaves the destructor
// nothing to reserve for.
#pragma once

namespace quillor::tools {

template <typename Json> void EmptyWithoutAllocating(Json &value) noexcept
{
    if (!value.is_structured()) {
        return;
    }
    for (auto &child : value) {
        EmptyWithoutAllocating(child);
    }
    value.clear();
}

} // namespace quillor::tools
