#pragma once

#include <QObject>
#include <QString>
#include <vector>

namespace platform::ui {

// Children found by their C++ type. Qt's own lookups go by the meta-object, and a class without
// one of its own matches any child of its Qt base, Qt's private children of a label included.
template <typename T>
std::vector<T*> childrenOfType(const QObject& owner, const QString& name = QString(),
                               Qt::FindChildOptions options = Qt::FindChildrenRecursively) {
    std::vector<T*> found;
    for (QObject* child : owner.findChildren<QObject*>(name, options)) {
        if (auto* typed = dynamic_cast<T*>(child)) {
            found.push_back(typed);
        }
    }
    return found;
}

template <typename T>
T* childOfType(const QObject& owner, const QString& name = QString(),
               Qt::FindChildOptions options = Qt::FindChildrenRecursively) {
    const std::vector<T*> found = childrenOfType<T>(owner, name, options);
    return found.empty() ? nullptr : found.front();
}

}  // namespace platform::ui
