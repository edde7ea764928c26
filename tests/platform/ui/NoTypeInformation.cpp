// Built without type information, as the web engine's own objects are.
#include "platform/ui/NoTypeInformation.h"

namespace {

class Bare final : public QObject {
public:
    using QObject::QObject;
};

}  // namespace

void DeleteWithoutTypeInformation::operator()(QObject* object) const {
    delete object;
}

ObjectWithoutTypeInformation makeObjectWithoutTypeInformation() {
    return ObjectWithoutTypeInformation(new Bare);
}
