// The Enhanced Metafiles of a report folder (the tune report's pictures) as
// the report program reads and draws them: any bytes through the reader,
// and a picture it took drawn with the report writer's own drawing into a
// picture box of a PDF page, as the report's pages draw it. Whatever the file holds,
// the reader takes it or refuses it with a reason, a picture taken has the
// sizes its header allows, and drawing it ends.
#include <QBuffer>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRectF>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "emfPicture.h"
#include "harness/offscreenApplication.h"
#include "pdfReport.h"

namespace {

void check(bool holds) {
    if (!holds)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    offscreenApplication::start("fuzz_emfPicture");
    EmfPicture picture;
    std::string error;
    if (!parseEmfPicture(std::span<const uint8_t>(data, size), picture, &error)) {
        check(!error.empty());
        return 0;
    }
    check(picture.width >= 1 && picture.width <= kEmfMaxSide);
    check(picture.height >= 1 && picture.height <= kEmfMaxSide);
    // A page's picture box as the report writer draws it: on a PDF page.
    QBuffer page;
    page.open(QIODevice::WriteOnly);
    QPdfWriter writer(&page);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(300);
    QPainter painter(&writer);
    drawEmfPicture(painter, picture, QRectF(0, 0, 2000, 1200));
    painter.end();
    return 0;
}
