#pragma once
// Dialog units to pixels. The dialogs were laid out in dialog units of their 8-point shell font,
// whose base units are 6 x 13 pixels at 96 dots per inch; the layer keeps these base units fixed,
// whatever font is installed, so that the pictures' pixel sizes fit their controls as they were
// drawn (a 175 x 360 picture fills a 117 x 223 control). One conversion for every dialog.

// Base units in pixels: a dialog unit is a quarter of the width and an eighth of the height.
constexpr int kDialogBaseUnitX = 6;
constexpr int kDialogBaseUnitY = 13;
// Logical dots per inch of the conversions of points and twips.
constexpr int kLogicalDpi = 96;

// number * numerator / denominator with a 64-bit intermediate, rounded to the nearest integer
// (halves away from zero); -1 when denominator is 0.
int MulDiv(int number, int numerator, int denominator);

// Horizontal and vertical dialog units to pixels.
int DluToPixelsX(int units);
int DluToPixelsY(int units);

// Points (1/72 inch) and twips (1/1440 inch) to pixels.
int PointsToPixels(int points);
int TwipsToPixels(int twips);
