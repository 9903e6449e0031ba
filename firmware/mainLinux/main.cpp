// The firmware server's program entry.
#include "velmond.h"

int main(int argc, char** argv) {
    return velmondMain(argc, argv);
}
