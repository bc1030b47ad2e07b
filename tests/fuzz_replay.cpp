// Replays saved fuzzer inputs, one file each, through the fuzz target's own
// checks: any build with tests runs the corpus, not only clang's libFuzzer.
#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv)
{
    if (LLVMFuzzerInitialize(&argc, &argv) != 0) {
        return 1;
    }
    static std::uint8_t input[4096];
    for (int i = 1; i < argc; ++i) {
        std::FILE* file = std::fopen(argv[i], "rb");
        if (file == nullptr) {
            std::fprintf(stderr, "fuzz replay: cannot open %s\n", argv[i]);
            return 1;
        }
        const std::size_t size = std::fread(input, 1, sizeof input, file);
        (void)std::fclose(file);
        (void)LLVMFuzzerTestOneInput(input, size);  // aborts on a fault
    }
    std::fprintf(stderr, "fuzz replay: %d inputs, no fault\n", argc - 1);
    return 0;
}
