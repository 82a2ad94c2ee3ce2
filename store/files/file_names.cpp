// File names of a file block and the extension rule.
#include "store/files/file_names.h"

#include "platform/paths.h"

std::string WithExtension(const std::string& path, const std::string& extension) {
  const size_t element = path.rfind(platform::kPathSeparator);
  const size_t start = element == std::string::npos ? 0 : element + 1;
  const size_t dot = path.rfind('.');
  const size_t end = dot == std::string::npos || dot < start ? path.size() : dot;
  return path.substr(0, end) + "." + extension;
}

FileBlockFiles FileNamesOf(const std::string& name) {
  // Spaces are kept: host paths may hold them.
  const std::string& compact = name;
  const size_t semicolon = compact.find(';');
  const std::string data_part = compact.substr(0, semicolon);
  const std::string index_part =
      semicolon == std::string::npos ? data_part : compact.substr(semicolon + 1);
  return {WithExtension(data_part, "DAT"), WithExtension(index_part, "IDX"),
          WithExtension(data_part, "DIA")};
}
