#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::clouds::dropbox::wire {

// Why Dropbox refused a request, in a person's words naming the service ("Dropbox does not let this
// account change that folder"), from the chain of tags its answer carries (`tags`, outermost first: "to",
// "no_write_permission"). The deepest tag known decides; a chain of tags none of which is known is still
// named, as Dropbox's own reason. Dropbox's `error_summary` spells the same chain for logs
// ("to/no_write_permission/.."): it is read where the answer gives no tags of its own.
std::string refusalWords(std::vector<std::string> tags, std::string_view summary);

}  // namespace platform::clouds::dropbox::wire
