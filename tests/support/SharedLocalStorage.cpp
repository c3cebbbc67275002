/*
 * Creates the storage on first call and registers a post routine that deletes it and clears the
 * pointer when the application is torn down.
 */
#include "SharedLocalStorage.h"

#include "LocalStorage.h"

#include <QCoreApplication>

namespace {

LocalStorage *storage = nullptr;

void stopStorage()
{
    delete std::exchange(storage, nullptr);
}

} // namespace

LocalStorage &sharedLocalStorage()
{
    if (!storage) {
        storage = new LocalStorage;
        qAddPostRoutine(stopStorage);
    }
    return *storage;
}
