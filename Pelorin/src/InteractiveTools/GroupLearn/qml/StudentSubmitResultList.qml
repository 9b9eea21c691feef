import QtQuick 2.15
import QtQuick.Controls 2.15

// The answers of one group to one theme: name with a tick for comparison,
// the text (always plain: it is the student's), and the pictures two by two.
ListView {
    id: list
    objectName: "answerList"
    clip: true
    spacing: 2
    model: studentSubmitListModel
    ScrollBar.vertical: ScrollBar {}

    delegate: Column {
        id: row
        width: list.width
        property var answer: result
        property string studentName: ""
        Component.onCompleted: studentName = studentSubmitListModel.getStudentName(answer.studentId)

        Item {
            width: row.width
            height: 23
            Image {
                id: tick
                objectName: "tick"
                width: 13
                height: 13
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                source: row.answer.checked ? "qrc:/ToolbarImage/res/redCheckBoxDown.svg"
                                           : "qrc:/ToolbarImage/res/redCheckBoxUp.svg"
                MouseArea {
                    anchors.fill: parent
                    onClicked: studentSubmitListModel.sigPrepareChangeCheckStatus(row.answer.studentId,
                                                                                  row.answer.answerId,
                                                                                  !row.answer.checked)
                }
            }
            Text {
                anchors.left: tick.right
                anchors.leftMargin: 9
                anchors.verticalCenter: tick.verticalCenter
                text: row.studentName
                textFormat: Text.PlainText
                font.pixelSize: 14
                color: "#333333"
            }
        }
        Item {
            width: row.width
            height: answerText.implicitHeight + 6
            Text {
                id: answerText
                objectName: "answerText"
                x: 21
                y: 3
                width: row.width - 21
                text: row.answer.resultContext
                textFormat: Text.PlainText
                wrapMode: Text.WrapAnywhere
                font.pixelSize: 14
                color: "#666666"
            }
        }
        Grid {
            columns: 2
            spacing: 2
            Repeater {
                model: row.answer.filesPath
                Image {
                    objectName: "picture"
                    width: row.width / 2
                    height: row.width / 2 / 8 * 5
                    fillMode: Image.PreserveAspectFit
                    // Only the scaled local copy is drawn, loaded at once: a
                    // server path would fetch the full file (or any URL a
                    // peer names).
                    source: String(row.answer.tempFilesPath[index]).startsWith("file:")
                            ? row.answer.tempFilesPath[index] : ""
                    MouseArea {
                        anchors.fill: parent
                        acceptedButtons: Qt.LeftButton
                        onClicked: if (parent.source != "")
                                       studentSubmitListModel.sigPreviewImage(row.answer.filesPath[index])
                    }
                }
            }
        }
        Rectangle {
            width: row.width
            height: 1
            color: "#CCCCCC"
        }
    }
}
