// Resources carried by a module (see Resources.h).
#include "gui/Resources.h"

#include <QDir>
#include <QFile>

#include "platform/Exception.h"

namespace gui {

// Turns a module root, a kind and a name into a folder listing and returns the matching file's
// bytes; the program's root is a function-local static, built on first use and shared by later
// callers.
const TResourceModule& MainInstance() {
    static const TResourceModule program{":/mt/"};
    return program;
}

std::string LoadResourceBytes(const TResourceModule& Module, const std::string& Type,
                              const std::string& Name) {
    QString folder = QString::fromStdString(Module.Root);
    if (!folder.isEmpty() && !folder.endsWith('/')) folder += '/';
    folder += QString::fromStdString(Type);
    const QString wanted = QString::fromStdString(Name);
    QString path;
    // An empty name or one with a slash skips the listing, so path stays empty and the call ends
    // in EResNotFound.
    if (!wanted.isEmpty() && !wanted.contains('/')) {
        const QDir dir(folder);
        for (const QString& entry : dir.entryList(QDir::Files)) {
            if (entry.compare(wanted, Qt::CaseInsensitive) == 0) {
                path = dir.filePath(entry);
                break;
            }
        }
    }
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        throw EResNotFound("Resource " + Name + " not found");
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

} // namespace gui
