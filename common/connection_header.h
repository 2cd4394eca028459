// Connection sections of the configuration text: the section name "[...]" of
// a connection holds its settings as twenty comma-separated fields.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/records.h"

namespace zym {

// Validation codes of a connection header (0 = acceptable).
enum ConfigErrorCode : int {
  kHeaderOk = 0,
  kHeaderBadPort = 1,
  kHeaderBadSignalCount = 2,
  kHeaderBadBitCount = 3,
  kHeaderBadPeriod = 4,
  kHeaderBadSourceIp = 5,
  kHeaderBadKind = 6,
  kHeaderBadServerIp = 8,
  kHeaderBadSourceAddress = 9,
};

// Texts of the validation codes 1..9 (element 0 unused), rebuilt at every
// ValidateConnectionHeader in the language that ConfigMessageRow gives.
extern std::array<std::string, 10> ConfigErrorTexts;

// Source of the message-table rows the error texts are built from. The client
// points it at its current language; left empty (as in gatherd) the English
// rows are used.
extern std::string (*ConfigMessageRow)(int row);
// The same for rows of the label table that the readers' messages use; left
// empty, the English texts are used.
extern std::string (*ConfigLabelRow)(int row);
// A label row of the readers' messages: through ConfigLabelRow, else in English.
std::string ConfigLabelText(int row);
// The English text of such a row, for log lines.
std::string EnglishConfigLabelText(int row);

// True for the names of the settings sections ("sample", "filename",
// "quality data record", "datafile", "remain", "watchdog", "monitor",
// "database"), letter case ignored.
bool IsSettingsSectionName(std::string_view name);

// Field readers of a header text (the section name without brackets).
int32_t HeaderPort(std::string_view name);         // field 1
int16_t HeaderSignalCount(std::string_view name);  // field 2, "64CH"
float HeaderPeriod(std::string_view name);         // field 3, "10.000ms"
int16_t HeaderKind(std::string_view name);         // field 5 digits, "21S"
uint8_t HeaderSwap(std::string_view name);         // field 5 last letter

// 0 for an acceptable connection header, else the code of the last failing
// check (port, signal count, period, kind); settings section names give 1.
int ValidateConnectionHeader(std::string_view name);

// Reads the twenty fields into `conn` (the period into TBase and
// ConfiguredPeriod) and sizes its Vars to CH + 1, keeping
// existing signals; CAN signals get their type and generated names, and a
// signal without a type, gain or rate gets "REAL", 1 and 1, as a signal line
// without them reads. Does nothing without a record.
void ParseConnectionHeader(std::string_view name, TConnection* conn);

// The twenty fields without brackets, trailing empty fields left out; empty
// without a record. The period is the connection's own (OwnPeriod), not the
// common one the frame layout gave it. A "," inside a text field is written as "`" and line
// breaks and brackets are left out, so the text always reads back as one
// section name with the same fields.
std::string FormatConnectionHeader(const TConnection* conn);

// "port:note"; empty without a record.
std::string ConnectionCaption(const TConnection* conn);

// Three dots; with "-" read as ".", four fields 0..255 (empty reads 0), not
// all 255.
bool IsIPv4(std::string_view text);

}  // namespace zym
