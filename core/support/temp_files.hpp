#pragma once
// Files made with mkostemps under a name of our own: a prefix, six random letters or digits, a
// suffix. A process killed before it renamed or removed one leaves it behind; these find it again.
#include <filesystem>
#include <string>
#include <string_view>

namespace parvel {

struct TempName {
    std::string_view prefix;
    std::string_view suffix = {};
};

// The template mkostemps fills in, in `folder` (empty: the working folder).
std::string temp_template(const std::filesystem::path& folder, TempName name);

// Whether `file_name` is one mkostemps could have made from `name`.
bool is_temp_name(std::string_view file_name, TempName name);

// Removes the regular files of `folder` named after `name` (never a link or a folder), whatever
// their age. Best effort: failures are ignored.
void remove_temp_files(const std::filesystem::path& folder, TempName name);

}  // namespace parvel
