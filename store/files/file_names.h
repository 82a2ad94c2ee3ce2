// The file names of a file block: "data;index" split at the first
// semicolon (spaces kept), each name given the extension of its kind.
#pragma once

#include <string>

struct FileBlockFiles {
  std::string data;    // extension "DAT"
  std::string index;   // extension "IDX"
  std::string dialog;  // the data file's name with extension "DIA"
};

FileBlockFiles FileNamesOf(const std::string& name);

// path with its last element's extension (if any) replaced by extension.
std::string WithExtension(const std::string& path, const std::string& extension);
