#include "platform/i_speed.h"
#include "tonscape.h"

int main(int argc, char** argv) {
    if (int status = tonscape::useSpeedOption(argc, argv)) return status;
    return tonscape::main(argc, argv);
}
