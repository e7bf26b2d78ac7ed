#pragma once
#include <string>
#include <vector>

namespace penlume {

struct PdfHeading {
  std::string text;
  int level = 1;  // 1 to 6
};

struct PdfFinish {
  std::string title;
  bool page_numbers = false;
  bool outline = false;
  std::vector<PdfHeading> headings;  // in document order
};

// Finishes a PDF the web view printed: text maps that give radicals give their ideographs, the
// title goes into the document information, and on request "n / total" goes at the foot of
// every page and the headings become bookmarks at the pages they were printed on. The file is
// replaced whole or not at all; throws std::exception when it cannot be read or replaced.
void finish_pdf(const std::string& path, const PdfFinish& how);

}  // namespace penlume
