/*
 * Converts dialog units, points and twips to pixels, each through one rounding MulDiv with fixed
 * base units and 96 dots per inch.
 */
#include "platform/ui/qt/DialogUnits.h"

#include <cstdint>

int MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  const std::int64_t product = static_cast<std::int64_t>(number) * numerator;
  const std::int64_t d = denominator;
  const bool negative = (product < 0) != (d < 0);
  const std::int64_t a = product < 0 ? -product : product;
  const std::int64_t b = d < 0 ? -d : d;
  // Rounds the magnitudes so that halves go away from zero: 7 units give 42/4, so (42+2)/4 = 11
  // pixels.
  const std::int64_t rounded = (a + b / 2) / b;
  return static_cast<int>(negative ? -rounded : rounded);
}

int DluToPixelsX(int units) { return MulDiv(units, kDialogBaseUnitX, 4); }

int DluToPixelsY(int units) { return MulDiv(units, kDialogBaseUnitY, 8); }

int PointsToPixels(int points) { return MulDiv(points, kLogicalDpi, 72); }

int TwipsToPixels(int twips) { return MulDiv(twips, kLogicalDpi, 1440); }
