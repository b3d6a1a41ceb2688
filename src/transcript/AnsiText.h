#pragma once

#include "RowText.h"

#include <QByteArrayView>
#include <QList>
#include <array>
#include <cstdint>

// A child's row with its escape sequences read as a terminal reads them: SGR sequences
// (ESC [ ... m) set colours, bold, underline and inverse; every other control sequence, the
// strings of OSC, DCS, SOS, PM and APC (up to BEL or ESC \) and the short ESC sequences show as
// nothing. The rest is shown as RowText shows it, with the map to the row's bytes stepping over
// what is hidden.

// A colour as a terminal names it; the view picks the actual colours.
struct AnsiColour {
    enum class Kind : std::uint8_t {
        standard, // the view's own foreground or background
        palette,  // 0-7 the normal colours, 8-15 the bright ones, 16-255 xterm's cube and greys
        rgb,      // truecolor
    };
    Kind kind = Kind::standard;
    std::uint8_t index = 0;
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    static constexpr AnsiColour fromPalette(int index) {
        return {Kind::palette, std::uint8_t(index), 0, 0, 0};
    }
    static constexpr AnsiColour fromRgb(int red, int green, int blue) {
        return {Kind::rgb, 0, std::uint8_t(red), std::uint8_t(green), std::uint8_t(blue)};
    }
    // A palette colour as the RGB value xterm gives it by default (16-231 a 6x6x6 cube, 232-255
    // greys); a truecolor or the standard colour as it is.
    AnsiColour asRgb() const;
    friend bool operator==(const AnsiColour&, const AnsiColour&) = default;
};

struct AnsiStyle {
    enum Flag : std::uint8_t {
        bold = 1,
        underline = 2,
        inverse = 4,
    };
    AnsiColour foreground;
    AnsiColour background;
    std::uint8_t flags = 0;

    bool has(Flag flag) const { return (flags & flag) != 0; }
    friend bool operator==(const AnsiStyle&, const AnsiStyle&) = default;
};

// A stretch of the shown text, in UTF-16 units, in one style.
struct AnsiRun {
    qsizetype start = 0;
    qsizetype length = 0;
    AnsiStyle style;
    friend bool operator==(const AnsiRun&, const AnsiRun&) = default;
};

// Where the reading stands at the end of a row: the style in force, and a sequence that the
// row's end cut, to be finished by the bytes that continue the line.
class AnsiState {
  public:
    AnsiStyle style;

    // For a row that begins a new line: the style goes on, as in a terminal, while a sequence
    // cut by the line feed is dropped, so that a stray ESC ] does not hide the lines after it.
    AnsiState nextLine() const;
    // Whether the row ended inside a sequence.
    bool inSequence() const { return sequence != Sequence::none; }
    friend bool operator==(const AnsiState&, const AnsiState&) = default;

  private:
    friend class AnsiReader;
    enum class Sequence : std::uint8_t {
        none,
        escape,       // after ESC
        intermediate, // ESC and bytes 0x20-0x2F, waiting for the final byte
        control,      // ESC [ and its parameters
        string,       // the body of OSC, DCS, SOS, PM or APC
        stringEscape, // an ESC within the string, which \ makes its end
    };
    static constexpr int maxParameters = 32;
    Sequence sequence = Sequence::none;
    // A control sequence that is not SGR: a private marker or an intermediate byte came.
    bool notSgr = false;
    std::uint8_t parameterCount = 0;
    std::array<std::uint16_t, maxParameters> parameters{};
    // Bit i: parameter i followed a colon, as a sub-parameter of the one before.
    std::uint32_t subParameters = 0;
};

struct AnsiRow {
    RowText text;
    QList<AnsiRun> runs; // cover the text, in order, none empty
    AnsiState end;
};

// `bytes` (a child's row, or its start) read from the state `start`.
AnsiRow readAnsiRow(QByteArrayView bytes, const AnsiState& start = {});
// The state in which `bytes` leave a reading begun at `start`: readAnsiRow(bytes, start).end,
// without the text. Reading a row in pieces, each from the state the one before left, ends in
// the state of reading it whole.
AnsiState ansiStateAfter(QByteArrayView bytes, const AnsiState& start = {});
