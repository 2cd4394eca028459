/*
 * Checks the builder that composes an S7 address from an operand, numbers and a bit. The first
 * tests play a user: Shown opens the builder on an existing notation, then mouse, edit and spin
 * calls change it and the resulting notation and type list are compared. The S7Notations tests
 * then run through the operands of four connection kinds and hand the notations made to two
 * consumers, the address check and the read planning, which must both agree with the builder. That
 * fixture moves the program directory to a temporary one for its duration.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "client/editors/s7_operand_builder.h"
#include "common/address_check.h"
#include "common/log.h"
#include "common/program.h"
#include "gatherd/s7_plan.h"
#include "support/temp_dir.h"

using namespace zym;

namespace {

// The inputs have to be set before FormShow, which splits the notation into its parts. Loading is
// true on entry and FormShow clears it; while it is set, edits do not change the notation.
S7OperandBuilder Shown(uint8_t kind, const std::string& type, const std::string& notation) {
  S7OperandBuilder b;
  b.ConnectionKind = kind;
  b.NumericType = type != "BIT";
  b.TypeName = type;
  b.Notation = notation;
  b.Loading = true;
  b.FormShow();
  return b;
}

TEST(S7OperandBuilder, ShowReadsThePeripheralOperand) {
  S7OperandBuilder b = Shown(21, "INT", "PIW256");
  EXPECT_EQ(b.SelectedOperand(), "PIW");
  EXPECT_EQ(b.Adr, "256");
  EXPECT_EQ(b.Notation, "PIW256");
  EXPECT_FALSE(b.Loading);
  EXPECT_FALSE(b.DBGroupVisible);
  EXPECT_FALSE(b.BitGroupVisible);
  // Kinds 1 and 3 offer no peripheral operands: the first one stays selected.
  b = Shown(3, "INT", "PIW256");
  // Ten operands, so index 9, the last one, is "DB" in the next test.
  EXPECT_EQ(b.Operands.size(), 10u);
  EXPECT_EQ(b.SelectedOperand(), "IB");
}

TEST(S7OperandBuilder, EmptyAddressThenDataBlock) {
  S7OperandBuilder b = Shown(3, "REAL", "");
  EXPECT_EQ(b.DataTypes, (std::vector<std::string>{"DINT", "DWORD", "REAL"}));
  EXPECT_EQ(b.DataType, "REAL");
  // With no address entered, both the block and the offset count as 0. The REAL type leads to the
  // doubleword access DBD.
  b.OperandMouseDown(9);  // "DB"
  EXPECT_EQ(b.Notation, "DB0.DBD0");
  EXPECT_EQ(b.DataTypes, (std::vector<std::string>{"REAL", "DINT", "DWORD"}));
  EXPECT_TRUE(b.DBGroupVisible);
  EXPECT_FALSE(b.BitGroupVisible);
  // Changing to word access replaces the type as well, since REAL does not fit a word.
  b.DBOperandMouseDown(1);
  EXPECT_EQ(b.Notation, "DB0.DBW0");
  EXPECT_EQ(b.DataType, "INT");
}

TEST(S7OperandBuilder, DataBlockBitAndItsSpin) {
  S7OperandBuilder b = Shown(1, "BIT", "DB5.DBX2.1");
  // "DB5.DBX2.1" is split into block 5, byte 2 and bit 1.
  EXPECT_EQ(b.Adr, "5");
  EXPECT_EQ(b.DBAdr, "2");
  EXPECT_EQ(b.Bit, "1");
  EXPECT_TRUE(b.DBGroupVisible);
  EXPECT_TRUE(b.BitGroupVisible);
  EXPECT_EQ(b.L5Caption, "DB Bit No.");
  // With the data-block group visible the bit controls stand further right: 388 here against 188
  // once the group is gone.
  EXPECT_EQ(b.L4Left, 388);
  EXPECT_EQ(b.SpinBitLeft, 446);
  b.BitChange("7");
  // The bit is already 7, so two more steps up must leave it there.
  b.SpinBitUp();
  b.SpinBitUp();
  EXPECT_EQ(b.Bit, "7");
  EXPECT_EQ(b.Notation, "DB5.DBX2.7");
  // Typed bits are limited to 0 to 7: -3 becomes 0 and 12 becomes 7.
  b.BitChange("-3");
  EXPECT_EQ(b.Bit, "0");
  b.BitChange("12");
  EXPECT_EQ(b.Bit, "7");
  b.OperandMouseDown(0);  // "I": the bit group takes the data-block group's place
  EXPECT_EQ(b.L5Caption, "Bit No.");
  EXPECT_EQ(b.L4Left, 188);
  // The number 5, until now the block, serves as the byte address; the offset 2 drops out and the
  // bit stays.
  EXPECT_EQ(b.Notation, "I5.7");
}

TEST(S7OperandBuilder, OperandChoiceAndSpins) {
  S7OperandBuilder b = Shown(1, "INT", "");
  b.AdrChange("10");
  // The typed address outlives a change of operand, while the type list follows the operand's
  // width.
  b.OperandMouseDown(5);  // "MW"
  EXPECT_EQ(b.Notation, "MW10");
  EXPECT_EQ(b.DataTypes, (std::vector<std::string>{"INT", "WORD"}));
  b.OperandMouseDown(6);  // "ID"
  EXPECT_EQ(b.Notation, "ID10");
  EXPECT_EQ(b.DataType, "REAL");
  b.AdrChange("0");
  // The spin button stops at 0, although a negative number can be typed, as shown below.
  b.SpinAdrDown();
  EXPECT_EQ(b.Adr, "0");
  b.SpinAdrUp();
  EXPECT_EQ(b.Notation, "ID1");
  b.AdrChange("-4");  // not refused: the signal editor's check marks it
  EXPECT_EQ(b.Notation, "ID-4");
  // Loading keeps the shown notation.
  b.Loading = true;
  b.AdrChange("9");
  EXPECT_EQ(b.Notation, "ID-4");
}

// Every notation the builder makes for the S7 kinds is one the signal
// editor's check accepts with the type the builder offers, and one the I/O
// service's read planning places where the builder meant it.
class S7Notations : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing_support::MakeTempDir("zym-s7builder-");
    const char* old = std::getenv("ZYM_PROGRAM_DIR");
    saved_ = old ? old : "";
    // Remembers whether the variable existed, since an unset one must be unset again and not left
    // as an empty text.
    hadSaved_ = old != nullptr;
    setenv("ZYM_PROGRAM_DIR", dir_.c_str(), 1);
    // Has to follow setenv, as the program directory is taken from that variable.
    InitProgramDir();
  }
  void TearDown() override {
    // The log is flushed while the temporary directory still exists; it is deleted last.
    FlushLog();
    if (hadSaved_) setenv("ZYM_PROGRAM_DIR", saved_.c_str(), 1);
    else unsetenv("ZYM_PROGRAM_DIR");
    InitProgramDir();
    std::filesystem::remove_all(dir_);
  }

  // Where the planning should place an address. Block is 0 outside data blocks.
  struct Expect {
    uint8_t area;
    int block, offset, bit;
  };

  // Takes the notation as the builder left it and tests it with each type offered for it. The plan
  // is parsed into entry 1 of a fresh table, so no result carries over from one type to the next.
  void CrossCheck(uint8_t kind, const S7OperandBuilder& b, const Expect& e) {
    ++checked_;
    for (const std::string& type : b.DataTypes) {
      SCOPED_TRACE(b.Notation + " " + type + " kind " + std::to_string(kind));
      EXPECT_TRUE(CheckS7Address(kind, type, b.Notation));
      gatherd::S7Tables t;
      gatherd::S7ParseAddress(t, 1, b.Notation, type, 0);
      const int size = type == "INT" || type == "WORD" ? 2 : type == "BYTE" || type == "BIT" ? 2 : 4;
      // An access that would end beyond byte 65536 must stay unplaced, with area 0. A BIT at
      // offset 65535 counts 2 bytes, 65535 + 2 = 65537, and is left out; a REAL at 255 ends at 259
      // and is placed.
      if (e.offset + size > 65536) {
        EXPECT_EQ(t.Places[1].Area, 0) << "beyond the readable image";
        continue;
      }
      EXPECT_EQ(t.Places[1].Area, e.area);
      EXPECT_EQ(t.Places[1].DB, e.block);
      EXPECT_EQ(t.Places[1].Offset, e.offset);
      // The bit is compared for BIT alone; other types do not state one.
      if (type == "BIT") {
        EXPECT_EQ(t.Places[1].Bit, e.bit);
      }
    }
  }

  static uint8_t AreaOf(const std::string& op) {
    // Has to be decided before the switch, whose default would turn "PIW" into area M.
    if (op[0] == 'P') return gatherd::kS7AreaP;
    if (op == "DB") return gatherd::kS7AreaDB;
    switch (op[0]) {
      case 'I': return gatherd::kS7AreaI;
      case 'Q': return gatherd::kS7AreaQ;
      default: return gatherd::kS7AreaM;
    }
  }

  std::filesystem::path dir_;
  std::string saved_;
  bool hadSaved_ = false;
  int checked_ = 0;
};

TEST_F(S7Notations, EveryNotationChecksAndParses) {
  // Both ends of the 16-bit range and values around one byte; 65535 also exercises the limit in
  // CrossCheck.
  const int addresses[] = {0, 1, 255, 65535};
  for (uint8_t kind : {1, 3, 21, 27}) {
    // Numeric operands and data-block accesses.
    S7OperandBuilder b = Shown(kind, "INT", "");
    for (int op = 0; op < static_cast<int>(b.Operands.size()); ++op) {
      b.OperandMouseDown(op);
      const std::string name = b.SelectedOperand();
      // A data block can be accessed in three widths, other operands in one.
      const int accesses = name == "DB" ? 3 : 1;
      for (int access = 0; access < accesses; ++access) {
        if (name == "DB") b.DBOperandMouseDown(access);
        for (int adr : addresses) {
          b.AdrChange(std::to_string(adr));
          if (name != "DB") {
            CrossCheck(kind, b, {AreaOf(name), 0, adr, 0});
            continue;
          }
          // In a data block the outer number is the block and this one the byte offset, so block
          // 65535 with offset 0 is still a readable place.
          for (int dbAdr : addresses) {
            b.DBAdrChange(std::to_string(dbAdr));
            CrossCheck(kind, b, {gatherd::kS7AreaDB, adr, dbAdr, 0});
          }
        }
      }
    }
    // Bits.
    b = Shown(kind, "BIT", "");
    for (int op = 0; op < static_cast<int>(b.Operands.size()); ++op) {
      b.OperandMouseDown(op);
      const std::string name = b.SelectedOperand();
      for (int adr : addresses) {
        b.AdrChange(std::to_string(adr));
        for (int bit = 0; bit <= 7; ++bit) {
          b.BitChange(std::to_string(bit));
          if (name != "DB") {
            CrossCheck(kind, b, {AreaOf(name), 0, adr, bit});
            continue;
          }
          for (int dbAdr : addresses) {
            b.DBAdrChange(std::to_string(dbAdr));
            CrossCheck(kind, b, {gatherd::kS7AreaDB, adr, dbAdr, bit});
          }
        }
      }
    }
  }
  // Guards against a test that passes because the loops had nothing to run over, such as an empty
  // operand list.
  EXPECT_GT(checked_, 1000);
}

}  // namespace
