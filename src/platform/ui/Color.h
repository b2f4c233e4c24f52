/*
 * Defines a plain colour value with named constructors and a text form. Components are stored as
 * given; the 0..1 range is enforced only when hex() formats them.
 */
#pragma once

#include <string>

namespace platform::ui {

// An RGBA colour with components in 0..1.
struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    static Color rgb(double r, double g, double b, double a = 1) { return {r, g, b, a}; }
    static Color white(double level, double a = 1) { return {level, level, level, a}; }
    // Transparent black, so it differs from white with zero alpha.
    static Color clear() { return {0, 0, 0, 0}; }
    static Color whiteColor() { return white(1); }
    static Color black() { return white(0); }
    static Color gray() { return white(0.5); }
    static Color lightGray() { return white(2.0 / 3.0); }
    static Color darkGray() { return white(1.0 / 3.0); }
    static Color redColor() { return {1, 0, 0, 1}; }
    static Color blueColor() { return {0, 0, 1, 1}; }
    static Color greenColor() { return {0, 1, 0, 1}; }

    Color withAlpha(double a) const { return {red, green, blue, a}; }
    // "#rrggbbaa", the form the tree snapshot carries.
    std::string hex() const;
    // Compares the doubles exactly: two colours with the same hex() text can still be unequal.
    bool operator==(const Color&) const = default;
};

}  // namespace platform::ui
