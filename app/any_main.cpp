#include "entry.h"

int main(int argc, char* argv[])
{
    return dht11_any_main(argc, argv);
}
