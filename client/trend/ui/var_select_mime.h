// The payload of a signal drag from the explorer to the trend panel: the
// picked signals as TVarSelect records, handed over inside this process.
// A drag from another process arrives as a plain QMimeData and is refused.
#pragma once

#include <QMimeData>

#include <utility>
#include <vector>

#include "client/model/drag_state.h"

namespace zym {

class VarSelectMimeData : public QMimeData {
 public:
  static constexpr const char* kFormat = "application/x-zym-varselect";
  explicit VarSelectMimeData(std::vector<TVarSelect> table) : VarSelectTable(std::move(table)) {
    // Announced so drag targets see the format; the records stay in memory.
    setData(QString::fromLatin1(kFormat), QByteArray());
  }
  std::vector<TVarSelect> VarSelectTable;
};

}  // namespace zym
