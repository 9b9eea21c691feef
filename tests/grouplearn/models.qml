import QtQuick 2.15

// Lists bound to the answer and comparison models, collecting what each row
// reads through the role names.
Item {
    width: 300
    height: 400
    property var answerTexts: {
        var out = []
        for (var i = 0; i < answers.count; ++i) {
            var item = answers.itemAtIndex(i)
            if (item)
                out.push(item.text)
        }
        return out
    }
    property var compareTexts: {
        var out = []
        for (var i = 0; i < compares.count; ++i) {
            var item = compares.itemAtIndex(i)
            if (item)
                out.push(item.text)
        }
        return out
    }

    ListView {
        id: answers
        width: 300
        height: 200
        model: answerModel
        delegate: Text {
            text: result.studentId + "/" + result.answerId + "/" + result.resultContext + "/"
                  + answerModel.getStudentName(result.studentId) + "/" + result.filesPath.length
        }
    }
    ListView {
        id: compares
        y: 200
        width: 300
        height: 200
        model: compareModel
        delegate: Text {
            text: groupName + "/" + studentName + "/" + result.studentId + "/" + result.answerId
        }
    }
}
