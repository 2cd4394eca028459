// The fixed texts of the connection editor's reference pages: the kind codes
// by vendor with their device notes and notations, the Modbus and OPC
// mappings and the system's capacity. The same in every language.
#pragma once

#include <string>
#include <vector>

namespace zym {

// One reference page: columns shown side by side, each a text of lines
// separated by "\n" (UTF-8).
struct ReferencePage {
  std::vector<std::string> Columns;
};

// Pages 2..6 of the editor (TabSheet2 .. TabSheet6); an empty page otherwise.
ReferencePage ConnectionReferencePage(int sheet);

// The kind codes the three kind pages name, each with its first name line;
// codes without a name give an empty text.
struct KindName {
  int Code;
  const char* Name;
};
const std::vector<KindName>& NamedConnectionKinds();

}  // namespace zym
