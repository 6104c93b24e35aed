#pragma once

#include "media_probe.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// Several clips made into one output: their order, whether their streams can be copied as
// they are, and the argument list that joins them.

// One clip of a join, as read.
struct JoinClip
{
    QString path;       // absolute
    MediaInfo info;     // its report
    QDateTime modified; // the file's modification time
};

// When a clip was recorded: its creation date as tagged, else when the file was last changed.
QDateTime recordedAt(const JoinClip &clip);
// The clips in the order they were recorded, those recorded together by name.
void sortForJoin(QList<JoinClip> &clips);

// The files among `paths` that an earlier join made beside its first file ("a_joined.mp4"
// beside "a.mp4"): not files to join again.
QSet<QString> earlierJoinOutputs(const QStringList &paths);

// Why the clips can't be joined (the first clip that can't be read, or that has no picture
// among clips that have one, or only one clip: nothing to join), or empty. `soundOnly`: the
// output holds only the sound, so every clip needs one.
QString joinRefusal(const QList<JoinClip> &clips, bool soundOnly);

// What stands in the way of a stream copy: the first thing in which a clip differs from the
// first one ("“b.mp4” is 1280×720, “a.mp4” 1920×1080"), or empty when a copy is safe.
QString copyMismatch(const QList<JoinClip> &clips);

enum class JoinWay { Copy, Convert };

// How a join is made, decided once all its clips are read.
struct JoinPlan
{
    QList<JoinClip> clips;
    JoinWay way = JoinWay::Convert;
    QString why;          // why not a copy, when a copy was allowed; empty otherwise
    bool picture = false; // the output holds a picture
    bool sound = false;   // and a sound
    int width = 0;        // the picture's size: the first clip's, upright, made even
    int height = 0;
    Rate frameRate;     // the picture's one frame rate
    double length = 0;  // the clips' lengths added up
    QString workFolder; // where the concat list (and a very long filter graph) is written
    QString listPath;   // the concat list of a copy
    // Every clip's picture has the same decoder setup: a copy needs no conversion of its
    // packets to carry each clip's own.
    bool sameSetup = false;

    // How far the output's length may stray from `length`, and its sound from its picture.
    double lengthSlack() const { return 0.1 * double(clips.size()); }
    // The clips' sizes added up.
    qint64 sourceBytes() const;
};

// The plan for these clips (in the order they are joined). `copyAllowed`: the tab's output
// takes a stream copy; `soundOnly`: the output holds only the sound.
JoinPlan planJoin(const QList<JoinClip> &clips, bool copyAllowed, bool soundOnly);

// The concat demuxer's list of these clips: each path quoted so that no character in it (a
// quote, a space, a backslash, a '#') can change what the list says. Files whose names hold a
// line break can't be listed; their plans convert.
QByteArray concatList(const QList<JoinClip> &clips);

// `args`, an argument list made for the first clip alone (its one input before the output
// options, the output last), made to read every clip of the plan instead: by the concat
// demuxer for a copy, else through the concat filter, the list's own picture and sound
// filters applied to the joined whole and copied streams encoded.
QStringList joinedArgs(const QStringList &args, const JoinPlan &plan);

// The log's lines on how the join is made and why, and on the clips given silence.
QString joinNote(const JoinPlan &plan);
