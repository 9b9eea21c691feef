/*
 * Sets the organization name, then runs the service until it ends.
 */
#include "KvServiceApplicaion.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication::setOrganizationName(QStringLiteral("sorvano"));
    KvServiceApplicaion service(argc, argv);
    return service.exec();
}
