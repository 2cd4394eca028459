// The oil-film tables of one finishing stand (the stand read last), their
// file "F<stand>OilFilm.csv" (ini text with comma lists), the theory-film
// interpolation and the fit of the mill stretch curve s = c0 + c1*f + c2*sqrt(f).
//
// All oil-film files live in one folder, the program's: the reader, the
// writer, the fit rows and the surface view all use it, so a rewritten stand
// is the one read next time. Everything here runs on the window thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zym::analysis {

struct TOilFilmTables {
  uint8_t CurrentStand = 0;  // stand the writer writes; 10 is the template
  float Dbr = 0;             // work-roll diameter, m

  int32_t TheoryForceCount = 0;
  int32_t TheorySpeedCount = 0;
  std::vector<double> TheoryForces;               // kN, ascending
  std::vector<double> TheorySpeeds;               // rpm, ascending
  std::vector<std::vector<double>> TheoryFilm;    // mm, [force][speed]
  std::vector<std::vector<double>> FitFilm;       // mm, filled by the film fit

  int32_t CalcForceCount = 0;
  int32_t CalcSpeedCount = 0;
  std::vector<float> CalcForces;                  // kN
  std::vector<float> CalcSpeeds;                  // rpm
  std::vector<std::vector<float>> CalcFilm;       // mm, filled by the writer
  std::vector<float> CalcRatioSum;                // filled by the writer

  int32_t MarkCount = 0;
  std::vector<double> MarkForces;                 // kN
  std::vector<double> MarkStretch;                // mm, filled by the stretch form
  std::vector<double> MarkStiffness;              // kN/mm, filled by the stretch form

  int32_t ActualCount = 0;
  std::vector<double> PosOs, PosDs;               // mm
  std::vector<double> StrFrOs, StrFbOs;           // kN
  std::vector<double> StrFrDs, StrFbDs;           // kN
  std::vector<double> ActualSpeeds;               // rpm
  std::vector<double> ActualFilm;                 // mm
  std::vector<double> ForceOs, ForceDs;           // kN
  std::vector<double> StretchOs, StretchDs;       // mm

  std::array<double, 3> StretchCoefOs{};
  std::array<double, 3> StretchCoefDs{};
  std::array<double, 3> StretchCoefBoth{};

  // Resizing keeps the values that exist and makes the new ones 0.
  void ResizeTheory(int32_t forces, int32_t speeds);
  void ResizeCalc(int32_t forces, int32_t speeds);  // also CalcFilm, CalcRatioSum
  void ResizeMarks(int32_t count);                  // MarkForces, MarkStretch, MarkStiffness
  void ResizeActual(int32_t count);                 // the twelve actual columns
};

// The one set of tables of the client.
extern TOilFilmTables OilFilmTables;

// Counts read from a file above these are refused (read as 0), before any
// allocation.
constexpr int32_t kOilFilmMaxCount = 10000;
constexpr int64_t kOilFilmMaxCells = 1000000;

// "F" + stand + "OilFilm.csv"; stand 10 is the template "FxOilFilm.csv".
std::string OilFilmFileName(int stand);
// The file of a stand in a folder, found regardless of letter case.
std::string OilFilmFilePath(const std::string& folder, int stand);

// Reads the file of `stand` in `folder` ("F<stand>OilFilm.csv") into
// `tables`, then derives the actual film, the side forces and stretches and,
// when there are positions, the three stretch curves. A missing or unreadable
// file reads as empty (the stretch coefficients then keep their values).
// Never fails; does not change CurrentStand.
void ReadOilFilmFile(TOilFilmTables& tables, const std::string& folder, int stand);
inline void ReadOilFilmFile(const std::string& folder, int stand) { ReadOilFilmFile(OilFilmTables, folder, stand); }

// The same over the text of such a file; `name` names it in log lines.
void ReadOilFilmText(TOilFilmTables& tables, std::string_view text, const std::string& name);

// The text of the file of `tables` in the writer's layout, filling CalcFilm
// and CalcRatioSum on the way. `previous` is the text of the file it
// replaces: its [Fit] rows and the sections the writer does not write are
// kept.
std::string OilFilmFileText(TOilFilmTables& tables, std::string_view previous);

// Writes the file of tables.CurrentStand in `folder`, replacing the old one
// in one step; false when the old file cannot be read or the new one cannot
// be written (the old file then stays as it was).
bool WriteOilFilmFile(TOilFilmTables& tables, const std::string& folder);
// The tables of the client into the program's folder.
bool WriteOilFilmFile();

// The "Create film table" template: stand 10, Dbr 1.5, a zero theory grid of
// 6 forces x 11 speeds, 22 zero actual positions, calculation forces 0,
// 5000 .. 25000 and speeds 0, 10 .. 190, mark forces 3000, 4000 .. 24000.
// Nothing of the stand read before is carried into it.
void SetUpOilFilmTemplate(TOilFilmTables& tables);

// Theory film (mm) at force f (kN) and speed w (rpm) in single precision:
// bilinear inside the grid, linear from the edge cell outside it. A grid of
// one force (speed) is constant along it; a grid of none gives NaN.
float OilFilmInterpolate(const TOilFilmTables& tables, float f, float w);
inline float OilFilmInterpolate(float f, float w) { return OilFilmInterpolate(OilFilmTables, f, w); }

// Recomputes ForceOs, ForceDs, StretchOs and StretchDs and fits the stretch
// curve of side 0 (operator), 1 (drive) or 2 (both: summed force, mean
// stretch) by Givens rotations into StretchCoefOs, StretchCoefDs or
// StretchCoefBoth. Fewer than three positions give NaN coefficients. Other
// sides change nothing but the four columns.
void FitStretchCurve(TOilFilmTables& tables, int side);
inline void FitStretchCurve(int side) { FitStretchCurve(OilFilmTables, side); }

}  // namespace zym::analysis
