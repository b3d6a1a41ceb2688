// Feeds arbitrary output to the line cutter in chunks of fuzzer-chosen sizes and checks that
// nothing is lost, added or repeated: each chunk's lines, each followed by a line feed, plus the
// kept tail equal the tail kept before plus the chunk up to its first NUL.
#include "Invariant.h"
#include "LineCutter.h"

#include <cstdint>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    LineCutter cutter;
    while (input.remaining_bytes() > 0) {
        // A chunk of the child's output as a read delivers it: up to 4096 bytes and a NUL.
        const std::string chunk =
            input.ConsumeBytesAsString(input.ConsumeIntegralInRange<std::size_t>(0, 4096));
        const std::string before = cutter.tail();
        const std::vector<std::string> lines = cutter.cut(chunk.c_str());

        std::string rejoined;
        for (const std::string& line : lines) {
            if (line.find('\n') != std::string::npos) {
                fail("a line holds a line feed");
            }
            rejoined += line + '\n';
        }
        if (cutter.tail().find('\n') != std::string::npos) {
            fail("the kept tail holds a line feed");
        }
        rejoined += cutter.tail();
        if (rejoined != before + chunk.substr(0, chunk.find('\0'))) {
            fail("lines plus tail differ from the kept tail plus the chunk");
        }
    }
    const std::string tail = cutter.tail();
    if (cutter.takeTail() != tail || !cutter.tail().empty()) {
        fail("takeTail did not hand out and forget the tail");
    }
    return 0;
}
