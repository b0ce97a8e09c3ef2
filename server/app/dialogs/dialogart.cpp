/*
 * Paints the dialogs' icons and animation frames in code and hands them to the icon and animation
 * controls under their resource ids. Canvas makes one square picture and runs a drawing callback
 * on it; Frames repeats that for a whole clip and passes the frame index. The callbacks work out
 * positions, text lengths and poses from that index alone, so no frame depends on the one before.
 */
#include "server/app/dialogs/dialogart.h"

#include "platform/afxui/dialogcontrols.h"
#include "server/app/dialogs/dialogids.h"

#include <QPainter>
#include <QPixmap>

#include <functional>
#include <vector>

using namespace dlg;

namespace {

QPixmap Canvas(int size, const std::function<void(QPainter&)>& draw)
{
    QPixmap picture(size, size);
    // A new QPixmap holds undefined pixels, so it is cleared before anything is painted on it.
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    return picture;
}

void Box(QPainter& p, int x, int y, const QColor& color)
{
    p.setPen(Qt::black);
    p.setBrush(color);
    p.drawRect(x, y, 8, 6);
}

void Handset(QPainter& p, int x, int y, bool lifted)
{
    p.setPen(QPen(Qt::black, 2));
    p.setBrush(QColor(60, 60, 60));
    p.drawRoundedRect(x, y + 24, 40, 14, 4, 4); // base
    // Moving the origin to the handle's centre makes it turn about itself. At rest it spans y + 15
    // to y + 25 and touches the base, which starts at y + 24; lifted, its centre is 12 pixels
    // higher. Without save and restore the caller's next drawing would be shifted too.
    p.save();
    p.translate(x + 20, y + (lifted ? 8 : 20));
    if (lifted)
        p.rotate(-25);
    p.drawRoundedRect(-20, -5, 40, 10, 5, 5);
    p.restore();
}

std::vector<QPixmap> Frames(int count, const std::function<void(QPainter&, int)>& draw)
{
    std::vector<QPixmap> frames;
    for (int i = 0; i < count; ++i)
        frames.push_back(Canvas(80, [&](QPainter& p) { draw(p, i); }));
    return frames;
}

} // namespace

void RegisterDialogArt()
{
    afx::CStaticIcon::RegisterIcon(IDI_POINT_TO_POINT, Canvas(32, [](QPainter& p) {
                                       Box(p, 2, 13, Qt::lightGray);
                                       Box(p, 22, 13, Qt::green);
                                       // Joins the boxes at mid-height: the left one ends at x = 2
                                       // + 8 = 10, the right one starts at 22. The pen is still
                                       // the black one Box set.
                                       p.drawLine(10, 16, 22, 16);
                                   }));
    afx::CStaticIcon::RegisterIcon(IDI_MULTIDROP, Canvas(32, [](QPainter& p) {
                                       Box(p, 2, 2, Qt::lightGray);
                                       p.drawLine(6, 8, 6, 26);
                                       p.drawLine(6, 26, 30, 26);
                                       // A box ends at y = 14 + 6 = 20, where a stub runs from its
                                       // middle down to the trunk at y = 26; x = 10 gives a stub
                                       // at 14.
                                       for (int x : {10, 18, 24})
                                           Box(p, x, 14, Qt::green), p.drawLine(x + 4, 20, x + 4, 26);
                                   }));
    afx::CStaticIcon::RegisterIcon(IDI_SERIAL_PORT, Canvas(32, [](QPainter& p) {
                                       p.setPen(QPen(Qt::black, 2));
                                       p.setBrush(QColor(180, 180, 200));
                                       p.drawPolygon(QPolygon({{3, 9}, {29, 9}, {25, 23}, {7, 23}}));
                                       for (int i = 0; i < 5; ++i)
                                           p.drawPoint(8 + i * 4, 14);
                                       for (int i = 0; i < 4; ++i)
                                           p.drawPoint(10 + i * 4, 18);
                                   }));
    afx::CStaticIcon::RegisterIcon(IDI_TELEPHONE, Canvas(32, [](QPainter& p) {
                                       // Handset is 40 wide and 38 high, so 0.7 brings it to 28 by
                                       // about 27 and it fits the 32-pixel icon.
                                       p.scale(0.7, 0.7);
                                       Handset(p, 3, 0, false);
                                   }));

    afx::CAnimateCtrl::RegisterClip(IDR_CLIP_READING, Frames(8, [](QPainter& p, int i) {
                                        p.setPen(Qt::black);
                                        p.setBrush(Qt::green);
                                        p.drawRect(4, 30, 14, 18); // the control
                                        p.setPen(Qt::black);
                                        p.setBrush(QColor(220, 220, 255));
                                        p.drawRect(56, 28, 18, 22); // the computer
                                        p.setBrush(Qt::blue);
                                        // The centre moves 4 pixels a frame, from x = 22 to 50,
                                        // and so stays in the gap between the two boxes.
                                        p.drawEllipse(QPoint(22 + i * 4, 39), 3, 3);
                                    }));
    afx::CAnimateCtrl::RegisterClip(IDR_CLIP_ORIGINATE, Frames(4, [](QPainter& p, int i) {
                                        Handset(p, 20, 20, false);
                                        p.setPen(Qt::darkGray);
                                        // Repeats the character: one dot in the first frame, four
                                        // in the last.
                                        p.drawText(10, 15, QString(i + 1, '.'));
                                    }));
    afx::CAnimateCtrl::RegisterClip(IDR_CLIP_DIALING, Frames(10, [](QPainter& p, int i) {
                                        Handset(p, 20, 30, true);
                                        p.setPen(Qt::black);
                                        // Frames 0 to 7 show 0 to 7 digits; frames 8 and 9 show 0
                                        // and 1 again.
                                        p.drawText(8, 18, QString("5550100").left(i % 8));
                                    }));
    afx::CAnimateCtrl::RegisterClip(IDR_CLIP_RINGBACK, Frames(6, [](QPainter& p, int i) {
                                        Handset(p, 20, 30, true);
                                        p.setPen(QPen(Qt::darkGreen, 2));
                                        // The six frames show 1, 2, 3, 1, 2, 3 arcs. Qt counts
                                        // angles in sixteenths of a degree, so 90 * 16 is a
                                        // quarter circle.
                                        for (int r = 0; r <= i % 3; ++r)
                                            p.drawArc(50 - r * 6, 6 - r * 4, 20 + r * 12, 20 + r * 8, 0, 90 * 16);
                                    }));
    afx::CAnimateCtrl::RegisterClip(IDR_CLIP_HANGUP, Frames(6, [](QPainter& p, int i) {
                                        // Lifted in frames 0 to 2; from frame 3 on it is down and
                                        // struck through in red.
                                        Handset(p, 20, 20 + i, i < 3);
                                        p.setPen(QPen(Qt::red, 3));
                                        if (i >= 3)
                                            p.drawLine(10, 10, 70, 70);
                                    }));
}
