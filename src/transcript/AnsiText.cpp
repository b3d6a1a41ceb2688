#include "AnsiText.h"

#include <utility>

namespace {

constexpr char escape = '\x1B';
constexpr char bell = '\x07';

bool isIntermediate(unsigned char byte) {
    return byte >= 0x20 && byte <= 0x2F;
}
bool isFinal(unsigned char byte) {
    return byte >= 0x40 && byte <= 0x7E;
}
// The final byte of a short ESC sequence (ESC 7, ESC =, ESC ( B ...).
bool isEscapeFinal(unsigned char byte) {
    return byte >= 0x30 && byte <= 0x7E;
}
// ESC ] (OSC), P (DCS), X (SOS), ^ (PM) and _ (APC) open a string that BEL or ESC \ ends.
bool opensString(unsigned char byte) {
    return byte == ']' || byte == 'P' || byte == 'X' || byte == '^' || byte == '_';
}

// xterm's default colours for the palette's first 16.
constexpr std::uint8_t basicColours[16][3] = {
    {0, 0, 0},     {205, 0, 0},     {0, 205, 0},     {205, 205, 0},   {0, 0, 238}, {205, 0, 205},
    {0, 205, 205}, {229, 229, 229}, {127, 127, 127}, {255, 0, 0},     {0, 255, 0}, {255, 255, 0},
    {92, 92, 255}, {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
};

// The levels of each component in the 6x6x6 cube.
int cubeLevel(int step) {
    return step == 0 ? 0 : 55 + 40 * step;
}

} // namespace

AnsiColour AnsiColour::asRgb() const {
    if (kind != Kind::palette) {
        return *this;
    }
    if (index < 16) {
        const auto* rgb = basicColours[index];
        return fromRgb(rgb[0], rgb[1], rgb[2]);
    }
    if (index < 232) {
        const int cube = index - 16;
        return fromRgb(cubeLevel(cube / 36), cubeLevel(cube / 6 % 6), cubeLevel(cube % 6));
    }
    const int grey = 8 + 10 * (index - 232);
    return fromRgb(grey, grey, grey);
}

AnsiState AnsiState::nextLine() const {
    AnsiState next;
    next.style = style;
    return next;
}

// Reads one row: shown bytes go to the row text, sequences change the state.
class AnsiReader {
  public:
    AnsiReader(QByteArrayView bytes, const AnsiState& start) : bytes(bytes), state(start) {
        changes.append({0, state.style});
    }

    // Only the state the bytes leave: outside a sequence nothing but an ESC changes it, so the
    // reading goes from one ESC to the next, and no text is made.
    AnsiState end() && {
        showing = false;
        for (qsizetype at = 0; at < bytes.size(); ++at) {
            if (state.sequence == Sequence::none) {
                at = bytes.indexOf(escape, at);
                if (at < 0) {
                    break;
                }
            }
            const auto byte = static_cast<unsigned char>(bytes[at]);
            while (!take(byte, at)) {
                // As in read(): the byte is read afresh.
            }
        }
        return state;
    }

    AnsiRow read() && {
        for (qsizetype at = 0; at < bytes.size(); ++at) {
            const auto byte = static_cast<unsigned char>(bytes[at]);
            while (!take(byte, at)) {
                // The byte ended a sequence that it does not belong to: it is read afresh.
            }
        }
        showGround(bytes.size());
        AnsiRow row{std::move(builder).finish(bytes.size()), {}, state};
        row.runs = runsOf(row.text.text().size());
        return row;
    }

  private:
    using Sequence = AnsiState::Sequence;

    // False when the byte is to be taken again in the state it left.
    bool take(unsigned char byte, qsizetype at) {
        switch (state.sequence) {
        case Sequence::none:
            takeShown(byte, at);
            return true;
        case Sequence::escape:
            return takeAfterEscape(byte);
        case Sequence::intermediate:
            state.sequence = Sequence::none;
            if (isIntermediate(byte)) {
                state.sequence = Sequence::intermediate;
                return true;
            }
            return isEscapeFinal(byte);
        case Sequence::control:
            return takeInControl(byte);
        case Sequence::string:
            if (byte == bell) {
                state.sequence = Sequence::none;
            } else if (byte == escape) {
                state.sequence = Sequence::stringEscape;
            }
            return true;
        case Sequence::stringEscape:
            // ESC \ ends the string; ESC and anything else ends it too, and starts a sequence.
            if (byte == '\\') {
                state.sequence = Sequence::none;
                return true;
            }
            state.sequence = Sequence::escape;
            escapeAt = at - 1;
            return takeAfterEscape(byte);
        }
        return true;
    }

    void takeShown(unsigned char byte, qsizetype at) {
        if (byte == escape) {
            showGround(at);
            state.sequence = Sequence::escape;
            escapeAt = at;
        } else if (groundFrom < 0) {
            groundFrom = at;
        }
    }

    bool takeAfterEscape(unsigned char byte) {
        if (byte == '[') {
            state.sequence = Sequence::control;
            state.notSgr = false;
            state.parameterCount = 1;
            state.parameters[0] = 0;
            state.subParameters = 0;
        } else if (opensString(byte)) {
            state.sequence = Sequence::string;
        } else if (isIntermediate(byte)) {
            state.sequence = Sequence::intermediate;
        } else if (isEscapeFinal(byte)) {
            state.sequence = Sequence::none;
        } else {
            // An ESC that starts no sequence is shown, as when colours are off.
            if (showing && escapeAt >= 0) {
                builder.appendCharacter(RowText::escapeMark, escapeAt);
            }
            state.sequence = Sequence::none;
            return false;
        }
        return true;
    }

    bool takeInControl(unsigned char byte) {
        if (byte >= '0' && byte <= '9') {
            addDigit(byte - '0');
        } else if (byte == ';' || byte == ':') {
            nextParameter(byte == ':');
        } else if (byte >= 0x3C && byte <= 0x3F) {
            state.notSgr = true; // a private marker: < = > ?
        } else if (isIntermediate(byte)) {
            state.notSgr = true;
        } else if (isFinal(byte)) {
            state.sequence = Sequence::none;
            if (byte == 'm' && !state.notSgr) {
                applySgr();
            }
        } else {
            // Not part of a control sequence: the sequence so far is dropped.
            state.sequence = Sequence::none;
            return false;
        }
        return true;
    }

    void addDigit(int digit) {
        if (state.parameterCount > AnsiState::maxParameters) {
            return;
        }
        std::uint16_t& value = state.parameters[state.parameterCount - 1];
        value = std::uint16_t(std::min(value * 10 + digit, 0xFFFF));
    }

    void nextParameter(bool sub) {
        if (state.parameterCount >= AnsiState::maxParameters) {
            state.parameterCount = AnsiState::maxParameters + 1; // the rest are dropped
            return;
        }
        state.parameters[state.parameterCount] = 0;
        if (sub) {
            state.subParameters |= std::uint32_t(1) << state.parameterCount;
        }
        ++state.parameterCount;
    }

    void applySgr();
    qsizetype applyColour(qsizetype at, qsizetype groupEnd, qsizetype count);
    void applyCode(int code, qsizetype at, qsizetype groupEnd);
    QList<AnsiRun> runsOf(qsizetype length) const;

    bool isSub(qsizetype index) const { return (state.subParameters >> index) & 1; }

    void showGround(qsizetype to) {
        if (showing && groundFrom >= 0) {
            builder.appendDecoded(bytes.sliced(groundFrom, to - groundFrom), groundFrom);
            groundFrom = -1;
        }
    }

    QByteArrayView bytes;
    AnsiState state;
    // False when only the state is wanted.
    bool showing = true;
    RowTextBuilder builder;
    // The start of the shown bytes not yet decoded, and of the latest ESC (-1: in an earlier row).
    qsizetype groundFrom = -1;
    qsizetype escapeAt = -1;
    // From which unit of the text on each style holds.
    QList<std::pair<qsizetype, AnsiStyle>> changes;
};

void AnsiReader::applySgr() {
    const qsizetype count = std::min<qsizetype>(state.parameterCount, AnsiState::maxParameters);
    for (qsizetype at = 0; at < count;) {
        qsizetype groupEnd = at + 1;
        while (groupEnd < count && isSub(groupEnd)) {
            ++groupEnd;
        }
        const int code = state.parameters[at];
        if (code == 38 || code == 48) {
            at = applyColour(at, groupEnd, count);
        } else {
            applyCode(code, at, groupEnd);
            at = groupEnd;
        }
    }
    if (changes.last().first == builder.size()) {
        changes.last().second = state.style;
    } else if (changes.last().second != state.style) {
        changes.append({builder.size(), state.style});
    }
}

// 38 or 48 at `at`, with its colour as sub-parameters (38:5:N, 38:2:R:G:B, 38:2:SPACE:R:G:B) or
// as the parameters that follow (38;5;N, 38;2;R;G;B). Returns where the next code starts.
qsizetype AnsiReader::applyColour(qsizetype at, qsizetype groupEnd, qsizetype count) {
    const bool sub = groupEnd > at + 1;
    const qsizetype end = sub ? groupEnd : count;
    const auto& p = state.parameters;
    const qsizetype kind = at + 1;
    AnsiColour colour;
    qsizetype next = end;
    if (kind < end && p[kind] == 5 && kind + 1 < end) {
        colour = AnsiColour::fromPalette(p[kind + 1]);
        next = sub ? groupEnd : kind + 2;
        if (p[kind + 1] > 255) {
            return next;
        }
    } else if (kind < end && p[kind] == 2 && kind + 3 < end) {
        // The colon form may name a colour space first.
        const qsizetype red = sub && groupEnd - kind >= 5 ? kind + 2 : kind + 1;
        next = sub ? groupEnd : kind + 4;
        if (p[red] > 255 || p[red + 1] > 255 || p[red + 2] > 255) {
            return next;
        }
        colour = AnsiColour::fromRgb(p[red], p[red + 1], p[red + 2]);
    } else {
        return end; // malformed: the rest of the sequence means nothing sure
    }
    (p[at] == 38 ? state.style.foreground : state.style.background) = colour;
    return next;
}

void AnsiReader::applyCode(int code, qsizetype at, qsizetype groupEnd) {
    AnsiStyle& style = state.style;
    if (code >= 30 && code <= 37) {
        style.foreground = AnsiColour::fromPalette(code - 30);
    } else if (code >= 40 && code <= 47) {
        style.background = AnsiColour::fromPalette(code - 40);
    } else if (code >= 90 && code <= 97) {
        style.foreground = AnsiColour::fromPalette(code - 90 + 8);
    } else if (code >= 100 && code <= 107) {
        style.background = AnsiColour::fromPalette(code - 100 + 8);
    }
    switch (code) {
    case 0:
        style = {};
        break;
    case 1:
        style.flags |= AnsiStyle::bold;
        break;
    case 4: {
        // 4:0 is no underline; 4:1 to 4:5 are kinds of it.
        const bool off = groupEnd > at + 1 && state.parameters[at + 1] == 0;
        style.flags =
            off ? style.flags & ~AnsiStyle::underline : style.flags | AnsiStyle::underline;
        break;
    }
    case 7:
        style.flags |= AnsiStyle::inverse;
        break;
    case 22:
        style.flags &= ~AnsiStyle::bold;
        break;
    case 24:
        style.flags &= ~AnsiStyle::underline;
        break;
    case 27:
        style.flags &= ~AnsiStyle::inverse;
        break;
    case 39:
        style.foreground = {};
        break;
    case 49:
        style.background = {};
        break;
    default:
        break;
    }
}

QList<AnsiRun> AnsiReader::runsOf(qsizetype length) const {
    QList<AnsiRun> runs;
    for (qsizetype index = 0; index < changes.size(); ++index) {
        const qsizetype start = changes[index].first;
        const qsizetype end = index + 1 < changes.size() ? changes[index + 1].first : length;
        if (end == start) {
            continue;
        }
        if (!runs.isEmpty() && runs.last().style == changes[index].second) {
            runs.last().length += end - start;
        } else {
            runs.append({start, end - start, changes[index].second});
        }
    }
    return runs;
}

AnsiRow readAnsiRow(QByteArrayView bytes, const AnsiState& start) {
    return AnsiReader(bytes, start).read();
}

AnsiState ansiStateAfter(QByteArrayView bytes, const AnsiState& start) {
    // Most bytes hold no escape: they leave the state as it was.
    if (!start.inSequence() && !bytes.contains(escape)) {
        return start;
    }
    return AnsiReader(bytes, start).end();
}
