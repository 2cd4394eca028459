/*
 * Checks the oil film tables from both ends: as text in a stand's CSV file and as numbers in
 * memory. The file cases run in a fixture that points ProgramDir at a temporary folder; they write
 * a known stand, compare the text, read it back, then feed the reader hand-made and damaged input.
 * Reading also derives values, since film, side forces, stretch and the stretch curves follow from
 * the rows just read. The remaining cases build tables without a file and call the interpolation
 * and the curve fit directly. Two pieces of state outlive a case unless restored, ProgramDir and
 * the armed write failure, and TearDown resets both.
 */
#include "client/analysis/oil_film.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/client/profile_writer.h"
#include "common/log.h"
#include "common/program.h"
#include "platform/atomic_file.h"

namespace zym::analysis {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps CR LF as two characters, which the layout comparisons depend on. A file that
// cannot be opened gives an empty string, so a missing file shows up as a text mismatch.
std::string ReadAll(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Replaces whatever the file held. The stream closes on return, so a reader called next sees the
// whole text.
void WriteAll(const fs::path& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

// Lines joined with CR LF, the last one closed too.
std::string CrLf(std::initializer_list<const char*> lines) {
  std::string out;
  for (const char* l : lines) out += std::string(l) + "\r\n";
  return out;
}

// The program's folder is a fresh temporary one for each case.
class OilFilmFiles : public ::testing::Test {
 protected:
  // mkdtemp writes the final name into its argument, so the pattern must be a writable array and
  // dir_ is taken from it afterwards. The log is flushed before ProgramDir moves, so that lines
  // left from earlier do not count as output of this case.
  void SetUp() override {
    char pattern[] = "/tmp/zym-oilfilm.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    FlushLog();
    savedProgramDir_ = ProgramDir;
    ProgramDir = dir_.string();
  }
  // The flush comes first, while ProgramDir still names the temporary folder and that folder still
  // exists. Setting the write failure back to 0 keeps the one armed by FailedWriteLeavesTheOldFile
  // from reaching the next case.
  void TearDown() override {
    FlushLog();
    ProgramDir = savedProgramDir_;
    platform::FailAtomicWriteAt(0);
    fs::remove_all(dir_);
  }

  // Flushes before looking, or recent lines could be absent. The folder is listed in no particular
  // order, so callers should search for words and not rely on the sequence between files.
  std::string LogText() {
    FlushLog();
    std::string all;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      if (entry.path().extension() == ".log") all += ReadAll(entry.path());
    }
    return all;
  }

  // The file name is built here by hand and must agree with what OilFilmFileName gives for the
  // same stand. The tables start out default, so what a case finds in them was put there by the
  // reader.
  TOilFilmTables ReadText(const std::string& text, int stand = 4) {
    WriteAll(dir_ / ("F" + std::to_string(stand) + "OilFilm.csv"), text);
    TOilFilmTables t;
    ReadOilFilmFile(t, dir_.string(), stand);
    return t;
  }

  fs::path dir_;
  std::string savedProgramDir_;
};

// A small stand: two theory forces and speeds, two calculation forces and
// speeds, a mark force that is not whole, two positions.
TOilFilmTables Stand3() {
  TOilFilmTables t;
  t.CurrentStand = 3;
  t.Dbr = 1.5f;
  t.TheoryForceCount = t.TheorySpeedCount = 2;
  t.TheoryForces = {1000, 2000};
  t.TheorySpeeds = {0, 100};
  // One row per force, one column per speed, in mm: 0.3 is the film at 2000 kN and 0 rpm.
  t.TheoryFilm = {{0.1, 0.2}, {0.3, 0.4}};
  t.CalcForceCount = t.CalcSpeedCount = 2;
  t.CalcForces = {1000, 2000};
  t.CalcSpeeds = {0, 100};
  t.MarkCount = 2;
  t.MarkForces = {3000, 1234.5};
  t.ActualCount = 2;
  // Sizes all the per-position arrays, including derived ones such as ActualFilm that are not
  // assigned below. The lists that follow must keep this length of two.
  t.ResizeActual(2);
  t.PosOs = {1.5, 2.25};
  t.PosDs = {1.25, 2.5};
  t.StrFrOs = {1000, 2000};
  t.StrFbOs = {500, 1000};
  t.StrFrDs = {1000, 2000};
  t.StrFbDs = {500, 1000.5};
  t.ActualSpeeds = {50, 100};
  return t;
}

// The numbers follow from Stand3. Speed is pi * 1.5 * 100 / 60 = 7.854 m/s, or 471.24 m/min; 1000
// kN prints as 100 Ton and 0.1 mm as 100 um. Ofk divides a film by that of the first force at the
// same speed: 300 / 100 = 3 and 400 / 200 = 2, average 2.5. In the mark, position and Str_ rows a
// comma also closes the last value; whole forces there print without decimals, others with three.
const std::string kStand3Text = CrLf({
    "; f:kN", "; w:rpm", "; v:m/s", "; o:mm", "; pos:mm", "; D:m", "",
    "[Theory]", "Dbr=,1.500", "Nf=,2", "Nw=,2", "f=,1000.000,2000.000,kN", "w=,0.000,100.000,rpm",
    "v=,0.000,7.854,m/s", "", "o0=,0.100,0.200,mm", "o1=,0.300,0.400,mm", "",
    "[Fit]", "",
    "[Calculate according to theory]", "Nf=,2", "Nw=,2", "f=,1000.000,2000.000,kN", "w=,0.000,100.000,rpm",
    "v=,0.000,7.854,m/s", "",
    "[Calculated result according to theory]",
    "f=,100,Ton,,v=,0.00,mpm,,o=,100.0,um,,Ofk=,1.000",
    "f=,100,Ton,,v=,471.24,mpm,,o=,200.0,um,,Ofk=,1.000", "",
    "f=,200,Ton,,v=,0.00,mpm,,o=,300.0,um,,Ofk=,3.000",
    "f=,200,Ton,,v=,471.24,mpm,,o=,400.0,um,,Ofk=,2.000", "",
    "f=,100,Ton,,Average Ofk=,1.000", "f=,200,Ton,,Average Ofk=,2.500", "",
    "[Mark]", "N=,2", "f=,3000,1234.500,", "",
    "[Actual]", "Npos=,2", "posOs[mm]=,1.500,2.250,", "posDs[mm]=,1.250,2.500,", "Str_frOs[kN]=,1000,2000,",
    "Str_fbOs[kN]=,500,1000,", "Str_frDs[kN]=,1000,2000,", "Str_fbDs[kN]=,500,1000.500,",
    "w[rpm]=,50.000,100.000,", "v[m/s]=,3.927,7.854,", "",
    "[Actual oil film]", "Nf=,2", "Nw=,2", "f=,", "w=,", "v=,", "", "o0=,", "o1=,"});

TEST_F(OilFilmFiles, WriterLayoutLineByLine) {
  TOilFilmTables t = Stand3();
  ASSERT_TRUE(WriteOilFilmFile(t, dir_.string()));
  const std::string text = ReadAll(dir_ / "F3OilFilm.csv");
  // Line by line first, so a difference names its line.
  std::size_t a = 0, b = 0;
  for (int line = 1; a < text.size() && b < kStand3Text.size(); ++line) {
    const std::size_t ea = text.find("\r\n", a), eb = kStand3Text.find("\r\n", b);
    ASSERT_EQ(text.substr(a, ea - a), kStand3Text.substr(b, eb - b)) << "line " << line;
    a = ea + 2;
    b = eb + 2;
  }
  // The loop stops at the end of the shorter text, so only this comparison notices lines missing
  // or added at the end.
  EXPECT_EQ(text, kStand3Text);
  // The writer computes the calculated film itself and leaves it in the tables it was given;
  // Stand3 does not set CalcFilm.
  EXPECT_FLOAT_EQ(t.CalcFilm[1][0], 0.3f);
  EXPECT_FLOAT_EQ(t.CalcRatioSum[0], 2.0f);  // ratio 1 at both speeds
  // 0.3 / 0.1 + 0.4 / 0.2 = 3 + 2. Divided by the two speeds this is the average 2.500 in the
  // file.
  EXPECT_FLOAT_EQ(t.CalcRatioSum[1], 5.0f);
}

TEST_F(OilFilmFiles, ReadBackWhatWasWritten) {
  TOilFilmTables t = Stand3();
  ASSERT_TRUE(WriteOilFilmFile(t, dir_.string()));
  TOilFilmTables r;
  ReadOilFilmFile(r, dir_.string(), 3);
  EXPECT_EQ(r.CurrentStand, 0);  // the reader leaves it to its caller
  EXPECT_FLOAT_EQ(r.Dbr, 1.5f);
  EXPECT_EQ(r.TheoryForces, (std::vector<double>{1000, 2000}));
  // The reader's value has passed through float, so it equals 0.4f widened to double and not the
  // double 0.4.
  EXPECT_EQ(r.TheoryFilm[1][1], static_cast<double>(0.4f));
  EXPECT_EQ(r.CalcSpeeds, (std::vector<float>{0, 100}));
  EXPECT_EQ(r.MarkForces, (std::vector<double>{3000, 1234.5}));
  EXPECT_EQ(r.MarkStretch.size(), 2u);
  EXPECT_EQ(r.StrFbDs, (std::vector<double>{500, 1000.5}));
  EXPECT_EQ(r.ActualSpeeds, (std::vector<double>{50, 100}));
  // Position 0: 3000 kN at 50 rpm, extrapolated from the 1000..2000 cell.
  EXPECT_NEAR(r.ActualFilm[0], 0.55, 1e-6);
  EXPECT_EQ(r.ForceOs, (std::vector<double>{1500, 3000}));
  // Stretch is the position less the film, and the film is the one found for the force of both
  // sides together.
  EXPECT_NEAR(r.StretchDs[1], 2.5 - r.ActualFilm[1], 1e-12);
  EXPECT_TRUE(std::isnan(r.StretchCoefOs[0]));  // two positions determine no curve
}

TEST_F(OilFilmFiles, TemplateIsFxOilFilmInTheProgramFolder) {
  // A reference to the global tables, because WriteOilFilmFile() without arguments writes those,
  // into ProgramDir.
  TOilFilmTables& t = OilFilmTables;
  t = Stand3();  // the stand read last must not leak into the template
  SetUpOilFilmTemplate(t);
  ASSERT_TRUE(WriteOilFilmFile());
  const std::string text = ReadAll(dir_ / "FxOilFilm.csv");
  EXPECT_NE(text.find("[Theory]\r\nDbr=,1.500\r\nNf=,6\r\nNw=,11\r\nf=,0.000,0.000,0.000,0.000,0.000,0.000,kN\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("o5=,0.000,0.000,0.000,0.000,0.000,0.000,0.000,0.000,0.000,0.000,0.000,mm\r\n"), std::string::npos);
  EXPECT_NE(text.find("f=,0.000,5000.000,10000.000,15000.000,20000.000,25000.000,kN\r\n"), std::string::npos);
  EXPECT_NE(text.find("w=,0.000,10.000,20.000,30.000,40.000,50.000,60.000,70.000,80.000,90.000,100.000,110.000,"
                      "120.000,130.000,140.000,150.000,160.000,170.000,180.000,190.000,rpm\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("[Mark]\r\nN=,22\r\nf=,3000,4000,5000,6000,7000,8000,9000,10000,11000,12000,13000,14000,"
                      "15000,16000,17000,18000,19000,20000,21000,22000,23000,24000,\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("Npos=,22\r\nposOs[mm]=,0.000,0.000,0.000,0.000,0.000,0.000,0.000,0.000,0.000,0.000,0.000,"
                      "0.000,0.000,0.000,0.000,0.000,0.000,0.000,0.000,0.000,0.000,0.000,\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("Str_fbDs[kN]=,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,\r\n"), std::string::npos);
  // A zero grid has no film: 6 x 20 calculated lines that are not numbers.
  std::size_t nanLines = 0;
  for (std::size_t p = 0; (p = text.find("um,,Ofk=,NAN\r\n", p)) != std::string::npos; ++p) ++nanLines;
  EXPECT_EQ(nanLines, 120u);
  // The last force and speed: 25000 kN is 2500 Ton, and 1.5 * 3.1416 * 190 = 895.356. The text
  // matches pi at four decimals; with more digits the product is 895.354 and would print as
  // 895.35.
  EXPECT_NE(text.find("f=,2500,Ton,,v=,895.36,mpm,,o=,NAN,um,,Ofk=,NAN\r\n"), std::string::npos);
  EXPECT_EQ(t.CalcFilm.size(), 6u);
  EXPECT_EQ(t.CalcFilm[5].size(), 20u);
  // Stand 3 would be the number left over from before the set-up, and 10 is the template's own
  // number, which has to appear as x in the name.
  EXPECT_FALSE(fs::exists(dir_ / "F3OilFilm.csv"));
  EXPECT_FALSE(fs::exists(dir_ / "F10OilFilm.csv"));
  // NAN and INF read back as 0.
  const std::string copy = ReadAll(dir_ / "FxOilFilm.csv");
  // The copy ends in a second, empty [Theory] header. TheoryFilm[0][0] below exists only if the
  // rows of the first section still count.
  WriteAll(dir_ / "F9OilFilm.csv", copy + "[Theory]\r\n");
  TOilFilmTables r;
  ReadOilFilmFile(r, dir_.string(), 9);
  EXPECT_EQ(r.CalcForceCount, 6);
  EXPECT_EQ(r.TheoryFilm[0][0], 0.0);
}

// Choosing a stand rewrites its file: the fit rows, sections of other
// writers and forces that are not whole survive it.
TEST_F(OilFilmFiles, RewriteKeepsFitRowsForeignSectionsAndFractions) {
  TOilFilmTables t = Stand3();
  ASSERT_TRUE(WriteOilFilmFile(t, dir_.string()));
  const fs::path path = dir_ / "F3OilFilm.csv";
  // Plays the part of another program that edits the same file between two writes.
  ProfileWriter edit;
  ASSERT_TRUE(edit.Load(path.string()));
  ASSERT_TRUE(edit.Set("Fit", "c1", ",0.5,"));
  // Section names match without case: the row is expected under the existing [Fit], not in a
  // section of its own.
  ASSERT_TRUE(edit.Set("fit", "Formula", "o = 1"));
  ASSERT_TRUE(edit.Set("Operator notes", "Checked", "yes"));
  ASSERT_TRUE(edit.Set("Mark", "Foreign", "1"));  // keys inside the writer's sections are its own
  ASSERT_TRUE(edit.Save(path.string()));

  TOilFilmTables r;
  ReadOilFilmFile(r, dir_.string(), 3);
  // The file name comes from CurrentStand, which the reader does not set. Left at 0, the tables
  // would go to F0OilFilm.csv and the file under test would stay as it was.
  r.CurrentStand = 3;
  ASSERT_TRUE(WriteOilFilmFile(r, dir_.string()));
  const std::string once = ReadAll(path);
  EXPECT_NE(once.find("[Fit]\r\nc1=,0.5,\r\nFormula=o = 1\r\n\r\n[Calculate according to theory]"), std::string::npos);
  EXPECT_NE(once.find("\r\n\r\n[Operator notes]\r\nChecked=yes\r\n"), std::string::npos);
  EXPECT_NE(once.find("f=,3000,1234.500,\r\n"), std::string::npos);
  EXPECT_NE(once.find("Str_fbDs[kN]=,500,1000.500,\r\n"), std::string::npos);
  EXPECT_EQ(once.find("Foreign"), std::string::npos);

  // A second rewrite changes nothing.
  TOilFilmTables again;
  ReadOilFilmFile(again, dir_.string(), 3);
  again.CurrentStand = 3;
  ASSERT_TRUE(WriteOilFilmFile(again, dir_.string()));
  // Compares every byte, so a blank line or a repeated section that grew with each rewrite would
  // show here.
  EXPECT_EQ(ReadAll(path), once);
}

TEST_F(OilFilmFiles, FailedWriteLeavesTheOldFile) {
  TOilFilmTables t = Stand3();
  ASSERT_TRUE(WriteOilFilmFile(t, dir_.string()));
  // Makes the new text differ from the old one; with equal tables a file replaced in spite of the
  // failure would go unnoticed.
  t.Dbr = 2;
  platform::FailAtomicWriteAt(1);
  EXPECT_FALSE(WriteOilFilmFile(t, dir_.string()));
  EXPECT_EQ(ReadAll(dir_ / "F3OilFilm.csv"), kStand3Text);
}

TEST_F(OilFilmFiles, UnreadableOldFileIsNotReplaced) {
  fs::create_directory(dir_ / "F3OilFilm.csv");  // exists, cannot be read as a file
  TOilFilmTables t = Stand3();
  // The writer needs the old text to carry over fit rows and foreign sections. Taking an
  // unreadable file for a missing one would drop them, so it has to report failure instead.
  EXPECT_FALSE(WriteOilFilmFile(t, dir_.string()));
  EXPECT_TRUE(fs::is_directory(dir_ / "F3OilFilm.csv"));
  // Starts from filled tables, so a count of 0 proves that the reader cleared them.
  TOilFilmTables r = Stand3();
  ReadOilFilmFile(r, dir_.string(), 3);  // reads as empty
  EXPECT_EQ(r.TheoryForceCount, 0);
}

TEST_F(OilFilmFiles, ReaderMatchesNamesWithoutCaseAndSkipsComments) {
  // The Dbr before the first header belongs to no section and must not win over 1.25. Nf and Nw
  // say how many fields of a row are numbers, which is how the unit at the end stays out of the
  // lists.
  const TOilFilmTables t = ReadText(CrLf({"Dbr=,9", "[theory]", "DBR=,1.25", "nF=,2", "NW=,3", ";f=,99,99",
                                          "F=,10,20,kN", "w=,1,2,3,rpm", "O0=,1,2,3,mm", "o1=,4,5,6,mm",
                                          "[ACTUAL]", "npos=,1", "STR_FROS[KN]=,7,kN"}));
  EXPECT_FLOAT_EQ(t.Dbr, 1.25f);
  EXPECT_EQ(t.TheoryForces, (std::vector<double>{10, 20}));
  EXPECT_EQ(t.TheorySpeeds, (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(t.TheoryFilm, (std::vector<std::vector<double>>{{1, 2, 3}, {4, 5, 6}}));
  EXPECT_EQ(t.StrFrOs, std::vector<double>{7});
}

TEST_F(OilFilmFiles, ReaderListsWithoutTheEmptyFirstFieldShift) {
  // A value's first field, before its first comma, is skipped. "Nf=6" therefore has no count and
  // reads 0, and "f=1000,2000,3000" loses 1000, moves the others up and fills the third place with
  // 0.
  const TOilFilmTables t = ReadText(CrLf({"[Calculate according to theory]", "Nf=6", "Nw=,2", "w=,5,10,rpm",
                                          "[Mark]", "N=,3", "f=1000,2000,3000", "[Actual]", "Npos=,3",
                                          "posOs[mm]=,1,2", "w[rpm]=,1.5ms,x,"}));
  EXPECT_EQ(t.CalcForceCount, 0);
  EXPECT_EQ(t.CalcSpeeds, (std::vector<float>{5, 10}));
  EXPECT_EQ(t.CalcFilm.size(), 0u);
  EXPECT_EQ(t.MarkForces, (std::vector<double>{2000, 3000, 0}));
  EXPECT_EQ(t.PosOs, (std::vector<double>{1, 2, 0}));  // a short list
  EXPECT_EQ(t.PosDs, (std::vector<double>{0, 0, 0}));  // a missing row
  // A number ends at the first character that does not fit, so "1.5ms" gives 1.5, while "x" and
  // the empty field after the last comma give 0.
  EXPECT_EQ(t.ActualSpeeds, (std::vector<double>{1.5, 0, 0}));
}

TEST_F(OilFilmFiles, MissingFileReadsEmptyAndKeepsTheStretchCurves) {
  TOilFilmTables t = Stand3();
  t.StretchCoefOs = {1, 2, 3};
  ReadOilFilmFile(t, dir_.string(), 7);
  EXPECT_EQ(t.TheoryForceCount, 0);
  EXPECT_EQ(t.ActualCount, 0);
  EXPECT_TRUE(t.TheoryFilm.empty());
  EXPECT_TRUE(t.PosOs.empty());
  EXPECT_FLOAT_EQ(t.Dbr, 0);
  // FitStretchCurve sets NaN when there are no positions, so coefficients that survive show that
  // no fit was run for the missing file.
  EXPECT_EQ(t.StretchCoefOs, (std::array<double, 3>{1, 2, 3}));
}

TEST_F(OilFilmFiles, HugeAndNegativeCountsReadZero) {
  // The theory table is refused for its size, 2000 * 1000 = 2 * 10^6 cells, and both of its counts
  // drop to 0 together. The negative N also becomes 0 but logs no refusal, which is why two are
  // counted below.
  const TOilFilmTables t = ReadText(CrLf({"[Theory]", "Nf=,2000", "Nw=,1000", "[Actual]", "Npos=,20000",
                                          "[Mark]", "N=,-5", "[Calculate according to theory]", "Nf=,10000",
                                          "Nw=,100"}));
  EXPECT_EQ(t.TheoryForceCount, 0);
  EXPECT_EQ(t.TheorySpeedCount, 0);
  EXPECT_EQ(t.ActualCount, 0);
  EXPECT_EQ(t.MarkCount, 0);
  EXPECT_EQ(t.CalcForceCount, 10000);  // 10^6 cells is still allowed
  EXPECT_EQ(t.CalcFilm.size(), 10000u);
  const std::string log = LogText();
  std::size_t refused = 0;
  for (std::size_t p = 0; (p = log.find("refused", p)) != std::string::npos; ++p) ++refused;
  EXPECT_EQ(refused, 2u);  // the theory table and Npos
}

TEST_F(OilFilmFiles, ReaderFitsTheStretchCurvesOfItsPositions) {
  // Constant film 0.05 mm; both sides on s = 0.1 + 0.002 f + 0.01 sqrt(f).
  const TOilFilmTables t = ReadText(CrLf({"[Theory]", "Nf=,2", "Nw=,2", "f=,0,30000,kN", "w=,0,200,rpm",
                                          "o0=,0.05,0.05,mm", "o1=,0.05,0.05,mm", "[Actual]", "Npos=,4",
                                          "posOs[mm]=,0.45,1.15,2.25,3.75,", "posDs[mm]=,0.45,1.15,2.25,3.75,",
                                          "Str_frOs[kN]=,100,400,900,1600,", "Str_fbOs[kN]=,0,0,0,0,",
                                          "Str_frDs[kN]=,100,400,900,1600,", "Str_fbDs[kN]=,0,0,0,0,",
                                          "w[rpm]=,50,50,50,50,"}));
  EXPECT_NEAR(t.ActualFilm[2], 0.05, 1e-7);
  for (const auto* c : {&t.StretchCoefOs, &t.StretchCoefDs}) {
    EXPECT_NEAR((*c)[0], 0.1, 1e-5);
    EXPECT_NEAR((*c)[1], 0.002, 1e-8);
    EXPECT_NEAR((*c)[2], 0.01, 1e-6);
  }
  // Both sides: twice the force, the same stretch.
  EXPECT_NEAR(t.StretchCoefBoth[0], 0.1, 1e-5);
  // With F = 2f the curve becomes 0.1 + 0.002 * F / 2 + 0.01 * sqrt(F / 2), so the linear term
  // halves and the root term shrinks by sqrt(2).
  EXPECT_NEAR(t.StretchCoefBoth[1], 0.001, 1e-8);
  EXPECT_NEAR(t.StretchCoefBoth[2], 0.01 / std::sqrt(2.0), 1e-6);
}

TOilFilmTables Grid(std::vector<double> forces, std::vector<double> speeds, std::vector<std::vector<double>> film) {
  TOilFilmTables t;
  // The counts are taken before the vectors are moved from; afterwards their sizes could no longer
  // be relied on.
  t.TheoryForceCount = static_cast<int32_t>(forces.size());
  t.TheorySpeedCount = static_cast<int32_t>(speeds.size());
  t.TheoryForces = std::move(forces);
  t.TheorySpeeds = std::move(speeds);
  t.TheoryFilm = std::move(film);
  return t;
}

TEST(OilFilmInterpolate, CellsInsideAndOutside) {
  const TOilFilmTables t = Grid({0, 10}, {0, 100}, {{1, 2}, {3, 4}});
  struct Case {
    // Outside the grid the edge cell is continued in a straight line. For {-10, 200} the rows
    // reach 3 and 5 at speed 200, and one force step below the first row gives 3 - 2 = 1. For {20,
    // 0} it is 3 + 2 = 5.
    float f, w, film;
  } const cases[] = {{5, 50, 2.5f}, {20, 0, 5}, {10, 100, 4}, {-10, 200, 1}, {0, 0, 1}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(OilFilmInterpolate(t, c.f, c.w), c.film) << c.f << ", " << c.w;
}

TEST(OilFilmInterpolate, InnerGridForceGivesItsRow) {
  const TOilFilmTables t = Grid({0, 10, 20}, {0, 100}, {{1, 2}, {3.25, 4.5}, {100, 200}});
  // A force on an inner grid line borders two cells. The comparison is exact, so nothing of the
  // steep row 100, 200 may leak in, not even by rounding.
  EXPECT_EQ(OilFilmInterpolate(t, 10, 0), 3.25f);
  EXPECT_EQ(OilFilmInterpolate(t, 10, 100), 4.5f);
  EXPECT_FLOAT_EQ(OilFilmInterpolate(t, 15, 0), 51.625f);
}

TEST(OilFilmInterpolate, DegenerateGrids) {
  // With a single force there is no slope along it, so the force is ignored and only speed counts:
  // at 150 the line from 1 to 3 reaches 4. The single speed below works the same way.
  const TOilFilmTables oneForce = Grid({10}, {0, 100}, {{1, 3}});
  EXPECT_FLOAT_EQ(OilFilmInterpolate(oneForce, -500, 50), 2);
  EXPECT_FLOAT_EQ(OilFilmInterpolate(oneForce, 900, 150), 4);
  const TOilFilmTables oneSpeed = Grid({0, 10}, {7}, {{1}, {2}});
  EXPECT_FLOAT_EQ(OilFilmInterpolate(oneSpeed, 5, 1000), 1.5f);
  EXPECT_FLOAT_EQ(OilFilmInterpolate(Grid({1}, {1}, {{0.25}}), 9, 9), 0.25f);
  // Without a force or without a speed there is no film to return, and the answer is NaN, not 0.
  EXPECT_TRUE(std::isnan(OilFilmInterpolate(Grid({}, {}, {}), 1, 1)));
  EXPECT_TRUE(std::isnan(OilFilmInterpolate(Grid({0, 1}, {}, {{}, {}}), 1, 1)));
  // Counts larger than the arrays are not trusted.
  TOilFilmTables lying = Grid({0, 10}, {0, 100}, {{1, 2}, {3, 4}});
  lying.TheoryForceCount = 50;
  EXPECT_FLOAT_EQ(OilFilmInterpolate(lying, 5, 50), 2.5f);
}

// Positions exactly on s = 0.1 + 0.002 f + 0.01 sqrt(f).
TOilFilmTables OnTheCurve(std::size_t n) {
  TOilFilmTables t;
  t.ActualCount = static_cast<int32_t>(n);
  t.ResizeActual(t.ActualCount);
  for (std::size_t i = 0; i < n; ++i) {
    // Forces are 100 * k * k, so their roots are the round numbers 10 * k. k runs from 1 to 40 and
    // starts again, so 60 positions hold 20 repeated forces.
    const double f = 100.0 * static_cast<double>((i % 40 + 1) * (i % 40 + 1));
    t.StrFrOs[i] = f;
    // No film is set, so the position itself is the stretch, and StrFrOs alone is the force.
    t.PosOs[i] = 0.1 + 0.002 * f + 0.01 * std::sqrt(f);
  }
  return t;
}

TEST(FitStretchCurve, ExactPointsGiveTheirCoefficients) {
  for (std::size_t n : {4u, 60u}) {  // four positions, and more than 51
    SCOPED_TRACE(n);
    TOilFilmTables t = OnTheCurve(n);
    // The second argument picks the curve: 0 fills StretchCoefOs, 1 StretchCoefDs and 2
    // StretchCoefBoth.
    FitStretchCurve(t, 0);
    EXPECT_NEAR(t.StretchCoefOs[0], 0.1, 1e-11);
    EXPECT_NEAR(t.StretchCoefOs[1], 0.002, 1e-14);
    EXPECT_NEAR(t.StretchCoefOs[2], 0.01, 1e-12);
  }
}

TEST(FitStretchCurve, BothSidesSumTheForcesAndAverageTheStretch) {
  TOilFilmTables t;
  t.ActualCount = 4;
  t.ResizeActual(4);
  const double f[] = {100, 400, 900, 1600};
  for (int i = 0; i < 4; ++i) {
    const double s = 0.1 + 0.002 * f[i] + 0.01 * std::sqrt(f[i]);
    // The sides are uneven on purpose: f / 2 + 15 and f / 2 - 15 add up to f. For f = 1600 that is
    // 815 and 785, checked below.
    t.StrFrOs[i] = f[i] / 2 + 10;
    t.StrFbOs[i] = 5;
    t.StrFrDs[i] = f[i] / 2 - 20;
    t.StrFbDs[i] = 5;
    t.ActualFilm[i] = 0.25;
    // The offsets of 0.03 * i cancel in the mean of both sides, which leaves s + 0.25, and taking
    // off the film leaves s. A fit of one side alone would miss the coefficients.
    t.PosOs[i] = s + 0.25 + 0.03 * i;
    t.PosDs[i] = s + 0.25 - 0.03 * i;
  }
  FitStretchCurve(t, 2);
  EXPECT_NEAR(t.StretchCoefBoth[0], 0.1, 1e-11);
  EXPECT_NEAR(t.StretchCoefBoth[1], 0.002, 1e-14);
  EXPECT_NEAR(t.StretchCoefBoth[2], 0.01, 1e-12);
  EXPECT_EQ(t.ForceOs[3], 815);
  EXPECT_EQ(t.ForceDs[3], 785);
  EXPECT_DOUBLE_EQ(t.StretchDs[1], t.PosDs[1] - 0.25);
  EXPECT_EQ(t.StretchCoefOs, (std::array<double, 3>{}));  // other sides untouched
}

TEST(FitStretchCurve, FewerThanThreePositionsGiveNaN) {
  // The curve has three coefficients, so fewer positions leave it undetermined. NaN marks that,
  // where zeros would look like a fitted curve.
  for (std::size_t n : {0u, 1u, 2u}) {
    TOilFilmTables t = OnTheCurve(n);
    FitStretchCurve(t, 0);
    for (double c : t.StretchCoefOs) EXPECT_TRUE(std::isnan(c)) << n;
  }
}

TEST(OilFilmFileName, StandsAndTemplate) {
  EXPECT_EQ(OilFilmFileName(0), "F0OilFilm.csv");
  // Stand 10 stands for the template and is the number that turns into a letter.
  EXPECT_EQ(OilFilmFileName(3), "F3OilFilm.csv");
  EXPECT_EQ(OilFilmFileName(10), "FxOilFilm.csv");
}

}  // namespace
}  // namespace zym::analysis
