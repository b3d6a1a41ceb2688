#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <array>
#include <cstddef>

// A word to find in bytes, with or without ASCII case.
class Needle {
  public:
    Needle(QByteArrayView bytes, bool caseSensitive);

    std::size_t size() const { return std::size_t(bytes.size()); }
    // The first match in [data, data + size), or null.
    const char* findIn(const char* data, std::size_t size) const;

  private:
    // Horspool's search, with or without folding the bytes it compares.
    template <bool fold> const char* find(const char* data, std::size_t size) const;

    // Folded to lower case when case does not count.
    QByteArray bytes;
    bool folded;
    // How far a match may move on by the byte under the needle's last one (Horspool).
    std::array<std::size_t, 256> shift{};
};
