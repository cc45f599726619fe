// Wildcards in dependency names: '*' (any run of characters), '?' (one
// character) and '[...]' (one character of a set) matched against the
// names that exist, folder by folder, as a shell matches them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace vanto {

// Whether the word holds '*', '?' or '['.
bool HasWildcard(std::string_view word);

// Whether a name matches a pattern of one path part. A set "[abc]" or
// "[a-z]" is negated by a leading '!' or '^'; a '[' without its ']' stands
// for itself. A '.' that begins the name is matched only by a '.'.
bool MatchesWildcard(std::string_view pattern, std::string_view name);

// The existing paths the pattern matches, sorted; separators are the
// characters that part a path's folders.
std::vector<std::string> ExpandWildcard(FileSystem& files, std::string_view pattern,
                                        std::string_view separators);

}  // namespace vanto
