#pragma once

#include <QString>

// The question a start with another account asks while an instance runs.
class StartUpQuestion
{
public:
    // True only when the teacher accepts.
    static bool askNewAccount();
    static QString text(); // "是否要使用新账号重新登录？"
};
