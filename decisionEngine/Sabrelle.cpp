// The decision engine program, started by the firmware as "Sabrelle 0".
#include "tDEListener.h"

int main(int argc, char** argv) {
    return engineMain(argc, argv);
}
