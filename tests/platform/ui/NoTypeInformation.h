#pragma once

#include <QObject>
#include <memory>

// Deletes it where its class is known, as its own library would.
struct DeleteWithoutTypeInformation {
    void operator()(QObject* object) const;
};
using ObjectWithoutTypeInformation = std::unique_ptr<QObject, DeleteWithoutTypeInformation>;

// An object of a class compiled without type information, as other libraries' objects may be.
ObjectWithoutTypeInformation makeObjectWithoutTypeInformation();
