// Prints "<file>: <type>" for each file named, the type being what Qt's MIME
// database (the one file dialogs and KDE's file manager use) gives it, by
// name and content. XDG_DATA_DIRS says where the database is looked for.
#include <QCoreApplication>
#include <QMimeDatabase>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QMimeDatabase types;
    for (int i = 1; i < argc; ++i) {
        const QString name = QString::fromLocal8Bit(argv[i]);
        std::printf("%s: %s\n", argv[i], qPrintable(types.mimeTypeForFile(name).name()));
    }
    return 0;
}
