// Empties a JSON value without allocating. The JSON library's destructor of
// an array or object reserves a vector for its elements first: when that
// allocation fails in a destructor, the program ends. Emptying the children
// first and the containers after them, deepest first, leaves the destructor
// nothing to reserve for.
#pragma once

#include <new>

namespace quillor::tools {

template <typename Json> void EmptyWithoutAllocating(Json &value) noexcept
{
    if (!value.is_structured()) {
        return;
    }
    // A null value that was becoming a container (value["key"], push_back)
    // when memory ran out is a container without storage, which neither
    // iterating nor the JSON library's destructor survives: it is made null
    // again, with nothing to free.
    if ((value.is_object() && value.template get_ptr<typename Json::object_t *>() == nullptr) ||
        (value.is_array() && value.template get_ptr<typename Json::array_t *>() == nullptr)) {
        ::new (static_cast<void *>(&value)) Json();
        return;
    }
    for (auto &child : value) {
        EmptyWithoutAllocating(child);
    }
    value.clear();
}

} // namespace quillor::tools
