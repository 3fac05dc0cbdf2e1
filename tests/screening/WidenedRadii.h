// Van der Waals radii as the screening holds them: the single-precision
// values nearest to the table's two-decimal numbers, written out in full.
#pragma once

namespace VelkorTest {

constexpr double hydrogenRadius = 1.2000000476837158;
constexpr double carbonRadius = 1.7000000476837158;
constexpr double nitrogenRadius = 1.5499999523162842;
constexpr double oxygenRadius = 1.5199999809265137;

}  // namespace VelkorTest
