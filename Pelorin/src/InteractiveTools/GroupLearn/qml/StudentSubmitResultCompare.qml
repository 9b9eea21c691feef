import QtQuick 2.15
import QtQuick.Controls 2.15

// One answer large, for the comparison dialog: group and student, the
// pictures stacked, then the text (plain: it is the student's).
ListView {
    id: list
    objectName: "compareList"
    anchors.fill: parent
    clip: true
    spacing: 2
    model: compareModel
    ScrollBar.vertical: ScrollBar {}

    delegate: Item {
        id: row
        width: list.width
        height: head.height + 1 + 28 + pictures.height + 25 + answerText.implicitHeight
        property var answer: result

        Item {
            id: head
            width: row.width
            height: 70
            Rectangle {
                id: dot
                width: 12
                height: 12
                radius: 6
                color: "#DE6F6F"
                anchors.verticalCenter: parent.verticalCenter
                x: (row.width - (12 + 12 + title.width)) / 2
            }
            Text {
                id: title
                objectName: "title"
                anchors.left: dot.right
                anchors.leftMargin: 12
                anchors.verticalCenter: dot.verticalCenter
                text: groupName + "-" + studentName
                textFormat: Text.PlainText
                font.pixelSize: 24
                color: "#333333"
            }
        }
        Rectangle {
            id: line
            anchors.top: head.bottom
            width: row.width
            height: 1
            color: "#E0E0E0"
        }
        Column {
            id: pictures
            anchors.top: line.bottom
            anchors.topMargin: 28
            x: 26
            width: row.width - 52
            spacing: 5
            Repeater {
                model: row.answer.tempFilesPath
                Image {
                    objectName: "picture"
                    width: pictures.width
                    height: pictures.width / 8 * 5
                    fillMode: Image.PreserveAspectFit
                    // Only the scaled local copy is drawn, loaded at once.
                    source: String(modelData).startsWith("file:") ? modelData : ""
                    MouseArea {
                        anchors.fill: parent
                        acceptedButtons: Qt.LeftButton
                        onClicked: if (parent.source != "")
                                       compareModel.sigPreviewImage(row.answer.filesPath[index])
                    }
                }
            }
        }
        Text {
            id: answerText
            objectName: "answerText"
            anchors.top: pictures.bottom
            anchors.topMargin: 25
            x: 26
            width: pictures.width
            text: row.answer.resultContext
            textFormat: Text.PlainText
            wrapMode: Text.WrapAnywhere
            font.pixelSize: 24
            color: "#333333"
        }
    }
}
