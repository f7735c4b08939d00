/*
 * Turns a bulletin's bytes into a Screen by walking them once, front to back, with a single
 * position. The run loop takes a byte, lets the format decide whether it opens a command, and
 * hands the rest to text(), which moves the cursor or writes a character. Command handlers consume
 * their own operands from the same position, so each must leave it on the first byte not yet
 * decoded. ANSI colour goes through a remembered SgrState that is folded into the screen's
 * attribute, while Avatar commands set that attribute directly.
 */
#include "view/decode.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>

#include "codec/colour.h"

namespace hk::view {

namespace {

constexpr std::uint8_t kBell = 0x07;
constexpr std::uint8_t kBackspace = 0x08;
constexpr std::uint8_t kTab = 0x09;
constexpr std::uint8_t kLineFeed = 0x0A;
constexpr std::uint8_t kFormFeed = 0x0C;
constexpr std::uint8_t kCarriageReturn = 0x0D;
constexpr std::uint8_t kAvatarCommand = 0x16;  // ^V
constexpr std::uint8_t kAvatarRepeat = 0x19;   // ^Y
constexpr std::uint8_t kEndOfText = 0x1A;      // ^Z
constexpr std::uint8_t kEscape = 0x1B;

// What ^L leaves: cyan on black.
constexpr std::uint8_t kAvatarClearAttribute = 0x03;

// The graphic rendition an ANSI stream has selected with SGR sequences; the
// attribute follows from it.
struct SgrState {
    std::uint8_t foreground = 7;  // PC colour 0-7
    std::uint8_t background = 0;
    bool bold = false;
    bool blink = false;
    bool reverse = false;
};

// Packs the state into one PC attribute byte: foreground in bits 0-2, bold in bit 3, background in
// bits 4-6, blink in bit 7. Reverse swaps only the two colours, so bold stays with whatever is now
// in front: the default state gives 0x07, reversed 0x70, and reversed with bold 0x78.
std::uint8_t attributeOf(const SgrState& r) {
    const std::uint8_t fore = r.reverse ? r.background : r.foreground;
    const std::uint8_t back = r.reverse ? r.foreground : r.background;
    return static_cast<std::uint8_t>(fore | (back << 4) | (r.bold ? 0x08 : 0) | (r.blink ? 0x80 : 0));
}

// Changes one aspect of the state and leaves the others, so the parameters of a sequence must be
// applied in their order: 0;1;31 resets, then adds bold, then a foreground, while 1;0 ends with
// bold off. The colour offset 0-7 is in ANSI order and goes through pcColourOfAnsi because the
// attribute holds PC numbers.
void applySgr(SgrState& r, int parameter) {
    if (parameter >= 30 && parameter <= 37) {
        r.foreground = codec::pcColourOfAnsi(static_cast<unsigned>(parameter - 30));
    } else if (parameter >= 40 && parameter <= 47) {
        r.background = codec::pcColourOfAnsi(static_cast<unsigned>(parameter - 40));
    } else {
        switch (parameter) {
            case 0: r = SgrState{}; break;
            case 1: r.bold = true; break;
            case 5: r.blink = true; break;
            case 7: r.reverse = true; break;
            case 22: r.bold = false; break;
            case 25: r.blink = false; break;
            case 27: r.reverse = false; break;
            case 39: r.foreground = 7; break;
            case 49: r.background = 0; break;
            default: break;  // not a rendition this screen shows
        }
    }
}

class Decoder {
public:
    // Keeps only a view of the bytes, so the caller's buffer must outlive run().
    Decoder(std::string_view bytes, Rendition format, int windowRows)
        : bytes_(bytes), format_(format), screen_(makeScreen(windowRows)) {}

    // Good for one call, since the finished screen is moved out at the end. ^Z ends the text here,
    // in every format, but only where a command could start: an Avatar operand of 0x1A, such as a
    // repeat count of 26, is consumed by its handler and does not stop the decoding.
    Screen run() {
        while (pos_ < bytes_.size()) {
            const std::uint8_t byte = next();
            if (byte == kEndOfText) break;
            if (format_ == Rendition::ansi && byte == kEscape) {
                escape();
            } else if (format_ == Rendition::avatar && byte == kAvatarCommand) {
                avatarCommand();
            } else if (format_ == Rendition::avatar && byte == kAvatarRepeat) {
                avatarRepeat();
            } else if (format_ == Rendition::avatar && byte == kFormFeed) {
                clearScreen(screen_);
                // Set after the clearing, so that text following ^L is written in this attribute
                // whatever clearScreen leaves.
                screen_.attribute = kAvatarClearAttribute;
            } else {
                text(byte);
            }
        }
        return std::move(screen_);
    }

private:
    bool more() const { return pos_ < bytes_.size(); }
    // next() and peek() do not check for the end; callers must know a byte is left. The cast keeps
    // bytes from 0x80 up positive where char is signed.
    std::uint8_t next() { return static_cast<std::uint8_t>(bytes_[pos_++]); }
    std::uint8_t peek() const { return static_cast<std::uint8_t>(bytes_[pos_]); }

    void text(std::uint8_t byte) {
        switch (byte) {
            case kCarriageReturn: carriageReturn(screen_); break;
            case kLineFeed: lineFeed(screen_); break;
            case kBackspace: moveCursor(screen_, 0, -1); break;
            case kBell: break;
            case kTab:
                // Writes at least one blank, so a tab at a multiple of 8 goes on to the next one:
                // from column 3 it writes 5 blanks, from column 8 it writes 8.
                do {
                    putCharacter(screen_, ' ');
                } while (screen_.column % 8 != 0);
                break;
            default: putCharacter(screen_, byte); break;
        }
    }

    // After ESC. A control sequence (ESC [ parameters intermediates final)
    // is read whole; only SGR changes anything. ESC and one other printable
    // byte form a sequence of two. A byte that cannot continue a sequence
    // ends it and is decoded as usual.
    void escape() {
        if (!more()) return;
        const std::uint8_t introducer = peek();
        if (introducer != '[') {
            // A control byte after ESC is left in place, so run() still acts on a line break or ^Z
            // there.
            if (introducer >= 0x20 && introducer <= 0x7E) ++pos_;
            return;
        }
        ++pos_;
        constexpr std::size_t kMaxParameters = 16;
        constexpr int kMaxValue = 9999;
        std::array<int, kMaxParameters> parameters{};
        std::size_t count = 0;
        int value = 0;
        bool plainParameters = true;  // digits and ';' only
        while (more()) {
            const std::uint8_t byte = peek();
            if (byte >= '0' && byte <= '9') {
                // Capping after each digit keeps the sum within int: the largest intermediate
                // value is 9999 * 10 + 9.
                value = std::min(value * 10 + (byte - '0'), kMaxValue);
            } else if (byte == ';') {
                // Parameters beyond the sixteenth are dropped, but reading goes on to the final
                // byte so that none of the sequence shows up as text.
                if (count < kMaxParameters) parameters[count++] = value;
                value = 0;
            } else if (byte >= 0x20 && byte <= 0x3F) {
                plainParameters = false;  // private marker or intermediate
            } else if (byte >= 0x40 && byte <= 0x7E) {
                ++pos_;
                // The last parameter has no ';' after it, so it is stored here. An empty one
                // counts as 0, which makes ESC [ m a reset.
                if (count < kMaxParameters) parameters[count++] = value;
                // A private marker makes the sequence something other than SGR even when it ends
                // in 'm', so ESC [ ? 1 m does not turn bold on.
                if (byte == 'm' && plainParameters) {
                    for (std::size_t i = 0; i < count; ++i) applySgr(sgr_, parameters[i]);
                    screen_.attribute = attributeOf(sgr_);
                }
                return;
            } else {
                // The offending byte is not consumed: an ESC here starts a new sequence in run(),
                // and a ^Z ends the text.
                return;  // broken off
            }
            ++pos_;
        }
    }

    // After ^V. A command cut off by the end of the input does nothing.
    void avatarCommand() {
        if (!more()) return;
        const std::uint8_t command = next();
        switch (command) {
            case 0x01:
                // The mask drops bit 7, so setting an attribute also turns blink off; ^V ^B has to
                // come after it to blink.
                if (more()) screen_.attribute = static_cast<std::uint8_t>(next() & 0x7F);
                break;
            case 0x02: screen_.attribute |= 0x80; break;
            case 0x03: moveCursor(screen_, -1, 0); break;
            case 0x04: moveCursor(screen_, 1, 0); break;
            case 0x05: moveCursor(screen_, 0, -1); break;
            case 0x06: moveCursor(screen_, 0, 1); break;
            case 0x07: clearToEndOfLine(screen_); break;
            case 0x08:
                // Both operands must be there before either is taken. Otherwise the rest is
                // discarded, so that a lone row byte is not shown as a character.
                if (pos_ + 2 <= bytes_.size()) {
                    const int row = next();
                    const int column = next();
                    // Avatar counts rows and columns from 1, the screen from 0: operands 1 1 mean
                    // the top left corner.
                    placeCursor(screen_, row - 1, column - 1);
                } else {
                    pos_ = bytes_.size();
                }
                break;
            default: break;  // unknown: the command byte is dropped with ^V
        }
    }

    // After ^Y: the character and the count, the character shown as itself.
    void avatarRepeat() {
        if (pos_ + 2 > bytes_.size()) {
            pos_ = bytes_.size();
            return;
        }
        const std::uint8_t character = next();
        const int times = next();
        // Bypasses text(), so a repeated 0x0D is written as a character and does not move the
        // cursor. A count of 0 writes nothing.
        for (int i = 0; i < times; ++i) putCharacter(screen_, character);
    }

    std::string_view bytes_;
    std::size_t pos_ = 0;
    Rendition format_;
    Screen screen_;
    SgrState sgr_;
};

}  // namespace

Rendition detectFormat(std::string_view bytes, std::string_view fileName) {
    const std::size_t avatar = bytes.find("\x16\x01");
    const std::size_t ansi = bytes.find("\x1b[");
    // A missing pattern gives npos, the largest value, so the smaller position is the one found
    // first: ESC [ at 5 with no ^V ^A compares 5 < npos and gives ANSI. The two start with
    // different bytes and cannot share a position, so equality means neither occurs.
    if (avatar != ansi) return avatar < ansi ? Rendition::avatar : Rendition::ansi;
    return bulletin::renditionOfFileName(fileName).value_or(Rendition::plain);
}

Screen decode(std::string_view bytes, Rendition format, int windowRows) {
    return Decoder(bytes, format, windowRows).run();
}

}  // namespace hk::view
