#include "apply/gateway.h"
#include "catalogue/window/offercells.h"
#include "catalogue/window/picturefetch.h"
#include "platform.h"
#include "session/cookiefile.h"
#include "textdisplay.h"
#include "window/mainwindow.h"
#include "workers.h"

#include <QDesktopServices>
#include <QMenu>
#include <QPixmap>
#include <QUrl>

// The offer table's row actions: the picture preview that follows the
// selection, and the row menu.

void MainWindow::pic()
{
    const int row = tableWidget->currentRow();
    if (row < 0)
        return;
    // The newest selection wins: a download still running for an earlier one
    // is abandoned, and whatever it may still deliver is ignored by its serial.
    if (m_pictureFetch)
        m_pictureFetch->requestInterruption();
    label->clear(); // never the picture of another offer while this one loads
    // The preview says whose picture it shows, as a sighted user sees from the selection.
    label->setAccessibleName(QStringLiteral("商品预览：%1").arg(offercells::title(tableWidget, row)));
    label->setAccessibleDescription(QString());
    auto *fetch = new PictureFetch(++m_pictureSerial, offercells::picture(tableWidget, row));
    m_pictureFetch = fetch;
    connect(fetch, &PictureFetch::fetched, this, [this](quint64 serial, const QImage &picture, const QString &failure) {
        if (serial != m_pictureSerial)
            return;
        if (picture.isNull()) {
            printf(failure);
            return;
        }
        label->setPixmap(QPixmap::fromImage(picture));
        label->setScaledContents(true); // stretched over the whole preview
    });
    workers::adopt(fetch); // stopped and waited for when the program quits
    fetch->start();
}

void MainWindow::generateMenu(const QPoint &pos)
{
    QMenu menu;
    QAction *applyHere = menu.addAction(QStringLiteral("申请此项"));
    QAction *view = menu.addAction(QStringLiteral("在网页中查看"));
    QAction *remove = menu.addAction(QStringLiteral("删除此信息"));
    // The request's position is in the viewport's coordinates (the table's
    // headers lie outside it): mapped through the viewport, the menu opens
    // with its first entry under the pointer.
    const QAction *chosen = menu.exec(tableWidget->viewport()->mapToGlobal(pos));
    // The row is read once the menu has closed: the click made it current.
    const int row = tableWidget->currentRow();
    if (!chosen || row < 0)
        return;
    const QString id = offercells::id(tableWidget, row);
    const QString title = offercells::title(tableWidget, row);
    if (chosen == applyHere) {
        apply(id, title);
    } else if (chosen == view) {
        if (!gateway::is_product_id(id)) {
            printf(QStringLiteral("无法打开商品页面：商品 id“%1”无效，只能由字母和数字组成")
                       .arg(textdisplay::shown_name(id)));
            return;
        }
        QDesktopServices::openUrl(platform::offer_page(id));
    } else if (chosen == remove) {
        tableWidget->removeRow(row); // the offer stays in the list
    }
}
