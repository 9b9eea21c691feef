// The simulated classroom's web pages: the question bank, the online
// selection, the analysis of a bank activity and the teaching resources.
// They reach the program only through the web channel object "kv" and tell
// the simulator what they did (GET seen?what=...), so a run can follow them.
(function () {
    'use strict';
    var kv = null;
    var config = null;
    var lastSelection = '#/pc/quesbucket';
    var kinds = ['单选', '多选', '判断', '主观'];

    function el(tag, text, cls) {
        var e = document.createElement(tag);
        if (text !== undefined && text !== null)
            e.textContent = String(text);
        if (cls)
            e.className = cls;
        return e;
    }

    function seen(what, detail) {
        var q = 'what=' + encodeURIComponent(what) + '&detail=' + encodeURIComponent(detail || '');
        fetch('seen?' + q).catch(function () {});
    }

    function call(method, args, done) {
        if (!kv) {
            seen('no-bridge', method);
            return;
        }
        kv.invokeMethod(method, args || [], function (result) {
            if (done)
                done(result || []);
        });
    }

    function actions(buttons, note) {
        var bar = document.getElementById('actions');
        bar.textContent = '';
        buttons.forEach(function (b, i) {
            var button = el('button', b.text, i === 0 ? 'first' : 'second');
            button.id = b.id;
            button.onclick = b.onclick;
            bar.appendChild(button);
        });
        if (note)
            bar.appendChild(el('span', note, 'note'));
    }

    function page() {
        var p = document.getElementById('page');
        p.textContent = '';
        return p;
    }

    // "我的题库" and "在线选题": the bank's questions, the first three chosen.
    function selection(title, detail) {
        lastSelection = location.hash;
        var p = page();
        p.appendChild(el('h2', title));
        if (detail)
            p.appendChild(el('p', detail, 'muted'));
        var boxes = [];
        config.questions.forEach(function (q, i) {
            var box = el('div', null, 'question');
            var label = el('label');
            var check = el('input');
            check.type = 'checkbox';
            check.checked = i < 3;
            check.value = q.id;
            boxes.push(check);
            label.appendChild(check);
            label.appendChild(el('span', kinds[q.type] || '题', 'kind'));
            label.appendChild(el('span', q.stem));
            box.appendChild(label);
            if (q.options.length)
                box.appendChild(el('div', q.options.map(function (o, k) {
                    return String.fromCharCode(65 + k) + '. ' + o;
                }).join('　　'), 'options'));
            p.appendChild(box);
        });
        actions([{id: 'send', text: '发送题目', onclick: function () {
            var ids = boxes.filter(function (b) { return b.checked; }).map(function (b) { return Number(b.value); });
            if (!ids.length)
                return;
            seen('bank-sent', ids.join(','));
            call('sendQues', ids);
        }}], '已选题目会发给学生作答');
        seen('shown', title + ' ' + decodeURIComponent(location.hash));
        call('loadFinished');
    }

    function fetchStatistics(guid, i, done) {
        if (i >= config.services.length) {
            done(null);
            return;
        }
        fetch(config.services[i] + '/classroom/v1/tkques/statistics?actyguid=' + encodeURIComponent(guid))
            .then(function (r) { return r.json(); })
            .then(function (j) {
                if (j && j.code === 200 && j.data)
                    done(j.data);
                else
                    fetchStatistics(guid, i + 1, done);
            })
            .catch(function () { fetchStatistics(guid, i + 1, done); });
    }

    // The analysis of an activity: its bars per question, who did not submit
    // (from the program) and a praise for those who answered right.
    function analysis(guid, submitted) {
        var p = page();
        p.appendChild(el('h2', '答题分析'));
        actions([{id: 'back', text: '继续选题', onclick: function () { location.hash = lastSelection; }}],
                '活动 ' + guid + '，' + submitted + ' 人提交');
        call('getNotCommitStudent', [], function (missing) {
            fetchStatistics(guid, 0, function (data) {
                if (!data) {
                    p.appendChild(el('p', '没有找到这次答题的统计。', 'muted'));
                    seen('analysis-missing', guid);
                    call('loadFinished');
                    return;
                }
                data.questions.forEach(function (q) { p.appendChild(questionBars(q)); });
                var names = missing.map(function (s) {
                    var o = typeof s === 'string' ? JSON.parse(s) : s;
                    return o.name;
                });
                p.appendChild(el('h2', '未提交（' + names.length + '）'));
                var list = el('div', null, 'students');
                names.forEach(function (n) { list.appendChild(el('span', n)); });
                p.appendChild(list);
                seen('analysis-shown', guid + ': ' + data.submitted + ' submitted, ' + names.length +
                     ' not submitted, ' + data.questions.length + ' question(s)');
                call('loadFinished');
            });
        });
    }

    function questionBars(q) {
        var box = el('div', null, 'question');
        box.appendChild(el('span', kinds[q.type] || '题', 'kind'));
        box.appendChild(el('span', q.stem));
        if (q.type === 3) {
            var n = q.answers.reduce(function (s, a) { return s + a.num; }, 0);
            box.appendChild(el('div', n + ' 人作答', 'options'));
            return box;
        }
        var total = q.answers.reduce(function (s, a) { return s + a.num; }, 0) || 1;
        var bars = el('div', null, 'bars');
        var labels = el('div', null, 'barlabel');
        var right = null;
        q.answers.forEach(function (a) {
            var bar = el('div', a.num, a.answer === q.right ? 'bar right' : 'bar');
            bar.style.height = Math.max(4, Math.round(140 * a.num / total)) + 'px';
            bars.appendChild(bar);
            labels.appendChild(el('span', a.answer));
            if (a.answer === q.right)
                right = a;
        });
        box.appendChild(bars);
        box.appendChild(labels);
        var line = el('div', '正确答案 ' + q.right + '，正确率 ' + Math.round(100 * (right ? right.num : 0) / total) + '%',
                      'options');
        if (right) {
            var praise = el('button', '表扬答对的同学', 'praise');
            praise.onclick = function () {
                call('tkzan', [q.right, q.id, JSON.stringify(right.students)]);
                seen('praised', q.id + ' ' + right.students.length);
            };
            line.appendChild(praise);
        }
        box.appendChild(line);
        return box;
    }

    // The teaching resources: the teacher's identity arrives by kvGetInfo; the
    // chosen resources go back with "teachingResources", one JSON text each.
    function resources() {
        var p = page();
        p.appendChild(el('h2', '教学资源'));
        p.appendChild(el('p', '等待老师信息…', 'muted')).id = 'who';
        var boxes = [];
        config.resources.forEach(function (r, i) {
            var box = el('div', null, 'question');
            var label = el('label');
            var check = el('input');
            check.type = 'checkbox';
            check.checked = i === 0;
            boxes.push({check: check, resource: r});
            label.appendChild(check);
            label.appendChild(el('span', r.file_name.indexOf('xurl') >= 0 ? '链接' : r.file_suffix, 'kind'));
            label.appendChild(el('span', r.title));
            box.appendChild(label);
            p.appendChild(box);
        });
        actions([{id: 'send', text: '下发资源', onclick: function () {
            var chosen = boxes.filter(function (b) { return b.check.checked; }).map(function (b) {
                var r = b.resource;
                return JSON.stringify({filepath: r.filepath, file_name: r.file_name, file_suffix: r.file_suffix,
                                       convert_path: '', resource_type: 1});
            });
            if (!chosen.length)
                return;
            seen('resources-sent', chosen.length + ' resource(s)');
            call('teachingResources', chosen);
        }}, {id: 'close', text: '关闭', onclick: function () { call('closeWindow'); }}]);
        seen('shown', '教学资源');
        call('loadFinished');
    }

    // Called by the program after "loadFinished" on the resource page.
    window.kvGetInfo = function (text) {
        var info = {};
        try { info = JSON.parse(text); } catch (e) { seen('resource-info-bad', String(e)); return; }
        var who = document.getElementById('who');
        if (who)
            who.textContent = '学科：' + (info.subjectName || '（未选）');
        // The token stays in the page: only which keys came is told.
        seen('resource-info', Object.keys(info).sort().join(',') + (info.token ? ' (token given)' : ' (no token)'));
    };

    // The program's one call into the question bank page.
    window.pcCallJs = function (name) {
        seen('pc-call', name);
        if (name === 'backToSelectQues')
            location.hash = lastSelection;
    };

    function route() {
        var parts = location.hash.replace(/^#\/?/, '').split('/').map(decodeURIComponent);
        // parts: "pc", the page, its arguments
        var which = parts[1] || '';
        if (which === 'quesbucket')
            selection('我的题库', '老师 ' + (parts[2] || '') + '，班级 ' + (parts[3] || ''));
        else if (which === 'selectques')
            selection('在线选题', '学科：' + (parts[2] || '全部'));
        else if (which === 'tkanalysis')
            analysis(parts[2] || '', parts[3] || '0');
        else if (which === 'resource')
            resources();
        else {
            page().appendChild(el('p', '没有这个页面：' + location.hash, 'muted'));
            seen('unknown', location.hash);
            call('loadFinished');
        }
    }

    function start() {
        fetch('config.json').then(function (r) { return r.json(); }).then(function (c) {
            config = c;
            new QWebChannel(qt.webChannelTransport, function (channel) {
                kv = channel.objects.kv;
                window.addEventListener('hashchange', route);
                route();
            });
        }).catch(function (e) { seen('failed', String(e)); });
    }
    window.addEventListener('load', start);
})();
