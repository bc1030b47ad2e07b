#include "probe.h"

int main(int argc, char* argv[])
{
    return dht11_probe_main(argc, argv);
}
