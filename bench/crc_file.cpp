// Reads a file once through zlib's CRC-32 and prints the CRC, in hex: the
// least a patch writer pays, which must read its source once for the
// checksums (scripts/bench times it beside apply --patch).
//   crc_file FILE
#include <zlib.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: crc_file FILE\n");
        return 2;
    }
    std::FILE* file = std::fopen(argv[1], "rb");
    if (file == nullptr) {
        std::fprintf(stderr, "crc_file: cannot open %s\n", argv[1]);
        return 1;
    }
    // The patch writer reads in pieces of this size too.
    std::vector<unsigned char> buffer(std::size_t{1} << 20);
    uLong crc = crc32(0L, Z_NULL, 0);
    std::size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) {
        crc = crc32(crc, buffer.data(), static_cast<uInt>(got));
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        std::fprintf(stderr, "crc_file: cannot read %s\n", argv[1]);
        return 1;
    }
    std::printf("%08lX\n", crc);
    return 0;
}
