// A stand-in for a file manager: a small window that, pressed, drags the files named on
// its command line as a text/uri-list, then prints what the drop target did with them.
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <cstdio>

namespace {

class Source : public QWidget {
public:
    QList<QUrl> urls;

protected:
    void mousePressEvent(QMouseEvent *) override
    {
        auto *drag = new QDrag(this);
        auto *data = new QMimeData;
        data->setUrls(urls);
        drag->setMimeData(data);
        const Qt::DropAction action = drag->exec(Qt::CopyAction);
        std::printf("%s\n", action == Qt::CopyAction ? "copied" : "refused");
        std::fflush(stdout);
        // The target fetches the data after the drop: the source must live on a while,
        // as a file manager does.
        QTimer::singleShot(3000, qApp, &QApplication::quit);
    }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    Source source;
    for (const QString &file : QApplication::arguments().mid(1))
        source.urls << QUrl::fromLocalFile(file);
    source.setWindowTitle(QStringLiteral("drag source"));
    source.setGeometry(1800, 100, 120, 120);
    source.show();
    return app.exec();
}
