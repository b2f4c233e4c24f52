/*
 * Converts between Value trees and property-list documents by way of the libplist node tree.
 * Encoding builds the nodes recursively with toNode and then serialises the root; decoding parses
 * the bytes first and then copies the nodes into Values with fromNode. The first error met at any
 * depth ends the conversion and is returned in place of a partial result. Node frees a tree on
 * every way out, while buffers and iterators the library hands over are freed by hand.
 */
#include "platform/foundation/PropertyList.h"

#include <plist/plist.h>

#include <chrono>
#include <cstdlib>
#include <limits>
#include <memory>

namespace platform::foundation {

namespace {

constexpr const char* kPropertyListDomain = "PropertyList";
// Property-list dates count from 2001-01-01T00:00:00Z.
constexpr std::chrono::seconds kReferenceDate{978307200};

// plist_free releases a node with all its children, so a Node may hold only a root or a node not
// yet attached to a parent.
struct NodeDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using Node = std::unique_ptr<void, NodeDeleter>;

// Code 1 marks a document that cannot be read; 2 marks a Value that cannot be written, and 3 a
// failed serialisation.
Error malformed(const std::string& what) {
    return Error{kPropertyListDomain, 1, "Malformed property list: " + what};
}

Result<Node> toNode(const Value& value) {
    switch (value.kind()) {
        case Value::Kind::None:
            return Error{kPropertyListDomain, 2, "A property list cannot hold an empty value"};
        case Value::Kind::Bool:
            return Node(plist_new_bool(value.asBool() ? 1 : 0));
        case Value::Kind::Integer:
            // The cast keeps the 64 bits: -1 is stored as 18446744073709551615, and the opposite
            // cast in fromNode turns that back into -1.
            return Node(plist_new_uint(static_cast<std::uint64_t>(value.asInteger())));
        case Value::Kind::Real:
            return Node(plist_new_real(value.asReal()));
        case Value::Kind::String:
            return Node(plist_new_string(value.asString().c_str()));
        case Value::Kind::Date: {
            auto sinceReference = std::chrono::duration_cast<std::chrono::microseconds>(
                value.asDate()->time_since_epoch() - kReferenceDate);
            // Rounding down, not towards zero, keeps the microseconds from 0 to 999999 for dates
            // before 2001 too: 1.5 seconds before the reference gives -2 seconds and 500000
            // microseconds.
            auto seconds = std::chrono::floor<std::chrono::seconds>(sinceReference);
            auto micros = sinceReference - seconds;
            // Must come before the casts below, since the node takes 32-bit seconds and a larger
            // count would wrap to another date.
            if (seconds.count() > std::numeric_limits<std::int32_t>::max() ||
                seconds.count() < std::numeric_limits<std::int32_t>::min()) {
                return Error{kPropertyListDomain, 2, "A date is outside the range a property list can hold"};
            }
            return Node(plist_new_date(static_cast<std::int32_t>(seconds.count()),
                                       static_cast<std::int32_t>(micros.count())));
        }
        case Value::Kind::Data: {
            const Value::Data& data = value.asData();
            return Node(plist_new_data(reinterpret_cast<const char*>(data.data()), data.size()));
        }
        case Value::Kind::Array: {
            Node array(plist_new_array());
            for (const Value& item : value.asArray()) {
                Result<Node> child = toNode(item);
                // Returning here frees the array together with the children already appended to
                // it.
                if (!child) return child.error();
                // The array takes ownership of the child, hence release(): a Node still holding it
                // would free it a second time.
                plist_array_append_item(array.get(), child.value().release());
            }
            return array;
        }
        case Value::Kind::Dictionary: {
            Node dictionary(plist_new_dict());
            for (const auto& [key, item] : value.asDictionary()) {
                Result<Node> child = toNode(item);
                if (!child) return child.error();
                plist_dict_set_item(dictionary.get(), key.c_str(), child.value().release());
            }
            return dictionary;
        }
    }
    return Error{kPropertyListDomain, 2, "Unknown value kind"};
}

// Takes over a string the library allocated: copies it, then frees it. Null gives an empty string,
// and the pointer must not be used afterwards.
std::string takeString(char* text) {
    std::string copy = text ? text : "";
    std::free(text);
    return copy;
}

// Copies a node and everything below it into a Value. The node is only borrowed, so the caller's
// root must live until this returns. The root has depth 0 and each array or dictionary adds one,
// so depth 256 is still read and 257 is refused.
Result<Value> fromNode(plist_t node, int depth) {
    // Nesting this deep only comes from a hostile file; refusing it keeps the recursion bounded.
    if (depth > 256) return malformed("nested too deeply");
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            std::uint8_t flag = 0;
            plist_get_bool_val(node, &flag);
            return Value(flag != 0);
        }
        case PLIST_UINT: {
            std::uint64_t number = 0;
            plist_get_uint_val(node, &number);
            return Value(static_cast<std::int64_t>(number));
        }
        case PLIST_REAL: {
            double number = 0;
            plist_get_real_val(node, &number);
            return Value(number);
        }
        case PLIST_STRING: {
            char* text = nullptr;
            plist_get_string_val(node, &text);
            return Value(takeString(text));
        }
        case PLIST_DATE: {
            std::int32_t seconds = 0;
            std::int32_t micros = 0;
            plist_get_date_val(node, &seconds, &micros);
            // Undoes the split made in toNode: -2 seconds and 500000 microseconds land 1.5 seconds
            // before the reference date.
            auto sinceEpoch =
                kReferenceDate + std::chrono::seconds(seconds) + std::chrono::microseconds(micros);
            return Value(WallTime(std::chrono::duration_cast<WallTime::duration>(sinceEpoch)));
        }
        case PLIST_DATA: {
            char* bytes = nullptr;
            std::uint64_t length = 0;
            plist_get_data_val(node, &bytes, &length);
            // The bytes are copied before the library's buffer is freed on the next line.
            Value::Data data(reinterpret_cast<std::uint8_t*>(bytes),
                             reinterpret_cast<std::uint8_t*>(bytes) + length);
            std::free(bytes);
            return Value(std::move(data));
        }
        case PLIST_ARRAY: {
            Value::Array array;
            std::uint32_t size = plist_array_get_size(node);
            array.reserve(size);
            for (std::uint32_t i = 0; i < size; ++i) {
                // The item still belongs to the array node, so it is not wrapped in a Node.
                Result<Value> item = fromNode(plist_array_get_item(node, i), depth + 1);
                if (!item) return item.error();
                array.push_back(std::move(item.value()));
            }
            return Value(std::move(array));
        }
        case PLIST_DICT: {
            Value::Dictionary dictionary;
            plist_dict_iter iterator = nullptr;
            plist_dict_new_iter(node, &iterator);
            for (;;) {
                char* key = nullptr;
                plist_t item = nullptr;
                plist_dict_next_item(node, iterator, &key, &item);
                // A null item marks the end of the dictionary.
                if (!item) {
                    std::free(key);
                    break;
                }
                std::string name = takeString(key);
                Result<Value> child = fromNode(item, depth + 1);
                if (!child) {
                    // The iterator is a separate allocation that freeing the tree does not cover,
                    // so both this early return and the normal end release it.
                    std::free(iterator);
                    return child.error();
                }
                dictionary.emplace(std::move(name), std::move(child.value()));
            }
            std::free(iterator);
            return Value(std::move(dictionary));
        }
        default:
            return malformed("unsupported element");
    }
}

}  // namespace

Result<std::string> PropertyList::encode(const Value& value) {
    Result<Node> root = toNode(value);
    if (!root) return root.error();
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root.value().get(), &bytes, &length);
    if (!bytes) return Error{kPropertyListDomain, 3, "Cannot write the property list"};
    // Built with the explicit length, because binary documents contain zero bytes.
    std::string document(bytes, length);
    plist_to_bin_free(bytes);
    return document;
}

Result<Value> PropertyList::decode(std::string_view document) {
    if (document.empty()) return malformed("empty document");
    // The parser takes a 32-bit length; without this check the cast below would cut the size and
    // only part of the document would be parsed.
    if (document.size() > std::numeric_limits<std::uint32_t>::max()) return malformed("too large");
    plist_t parsed = nullptr;
    plist_from_memory(document.data(), static_cast<std::uint32_t>(document.size()), &parsed);
    if (!parsed) return malformed("not a property list");
    // Owns the tree before the conversion starts, so it is freed even when fromNode returns an
    // error.
    Node root(parsed);
    return fromNode(root.get(), 0);
}

}  // namespace platform::foundation
