/*
 * Hands the parent to QObject, which ties their lifetimes together.
 */
#include "KvObjectCore.h"

KvObjectCore::KvObjectCore(QObject* parent)
    : QObject(parent)
{
}
