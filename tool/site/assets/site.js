// What every page of the site does: the colour scheme and its toggle, the sidebar, breadcrumbs
// and previous/next links made from the site's navigation file (nav.js, which calls
// quorvane.nav), the search in the top bar (over nav.js, and the texts of search.js, loaded when
// first needed), the see-also menus and the links over the drawings, and drawings scaled to
// narrow screens. Files of the site only: it works from file:// as from a server.
(function () {
  'use strict';
  var themeKey = 'quorvane-theme';
  var root = document.documentElement;

  // The scheme a reader chose is kept; until then the system's is followed (by the style).
  function storedTheme() {
    try { return localStorage.getItem(themeKey); } catch (e) { return null; }
  }
  var chosen = storedTheme();
  if (chosen === 'dark' || chosen === 'light') root.setAttribute('data-theme', chosen);

  function dark() {
    var t = root.getAttribute('data-theme');
    if (t) return t === 'dark';
    return !!(window.matchMedia && window.matchMedia('(prefers-color-scheme: dark)').matches);
  }

  function el(tag, attrs, text) {
    var e = document.createElement(tag);
    if (attrs) for (var k in attrs) if (attrs[k] !== undefined && attrs[k] !== null) e.setAttribute(k, attrs[k]);
    if (text !== undefined) e.textContent = text;
    return e;
  }

  // The folder of the site, relative to this page ("", or "../").
  function up() { return document.body.getAttribute('data-root') || ''; }
  // Addresses compared as the files they name: "~" and "%7E" are one.
  function plain(href) {
    var u = new URL(href);
    try { return u.protocol + u.host + decodeURIComponent(u.pathname); } catch (e) { return u.protocol + u.host + u.pathname; }
  }
  function here() { return plain(location.href); }
  function absolute(address) { return plain(new URL(up() + address, location.href).href); }
  function escapeAddress(a) { return a.replace(/%/g, '%25'); }

  var site = null;  // what nav.js gives
  var entries = [];  // what search looks through: classes, then tutorials and vignettes
  var longestName = 0;  // the length of the longest name among them
  var current = -1;  // the entry of this page

  // ---- the colour scheme's toggle ----
  function setupTheme() {
    var button = document.querySelector('.theme-toggle');
    if (!button) return;
    function show() {
      var d = dark();
      button.setAttribute('aria-pressed', d ? 'true' : 'false');
      button.textContent = d ? '\u2600' : '\u263E';
      button.title = d ? 'Light scheme' : 'Dark scheme';
    }
    button.addEventListener('click', function () {
      var next = dark() ? 'light' : 'dark';
      root.setAttribute('data-theme', next);
      try { localStorage.setItem(themeKey, next); } catch (e) { /* not kept */ }
      show();
    });
    if (window.matchMedia) {
      var m = window.matchMedia('(prefers-color-scheme: dark)');
      if (m.addEventListener) m.addEventListener('change', show);
    }
    show();
  }

  // ---- the sidebar on narrow screens ----
  function setupNavToggle() {
    var button = document.querySelector('.nav-toggle');
    var side = document.getElementById('sidebar');
    if (!button || !side) return;
    function set(open) {
      document.body.classList.toggle('nav-open', open);
      button.setAttribute('aria-expanded', open ? 'true' : 'false');
    }
    button.addEventListener('click', function () { set(!document.body.classList.contains('nav-open')); });
    document.addEventListener('keydown', function (e) {
      if (e.key === 'Escape' && document.body.classList.contains('nav-open')) { set(false); button.focus(); }
    });
  }

  // ---- drawn pages: links over their drawn text and box, the drawing scaled to the screen ----
  function setupDrawing() {
    var win = document.querySelector('.window');
    if (!win) return;
    var svg = win.querySelector('svg');
    // A link covers what the reader sees of its part: the drawn box and its text, wherever the
    // text is aligned and however far it reaches.
    if (svg && svg.getBBox) {
      win.querySelectorAll('.hot[data-link]').forEach(function (hot) {
        var g = svg.querySelector('g[data-varname="' + hot.getAttribute('data-link') + '"]');
        if (!g) return;
        var b;
        try { b = g.getBBox(); } catch (e) { return; }
        if (!b || (b.width === 0 && b.height === 0)) return;
        var x = Math.min(hot.offsetLeft, b.x), y = Math.min(hot.offsetTop, b.y);
        var r = Math.max(hot.offsetLeft + hot.offsetWidth, b.x + b.width);
        var d = Math.max(hot.offsetTop + hot.offsetHeight, b.y + b.height);
        hot.style.left = x + 'px'; hot.style.top = y + 'px';
        hot.style.width = (r - x) + 'px'; hot.style.height = (d - y) + 'px';
      });
    }
    var fit = win.parentNode;
    var w = parseFloat(win.style.width) || win.offsetWidth, h = parseFloat(win.style.height) || win.offsetHeight;
    function scale() {
      var room = fit.parentNode.clientWidth - 2 * (parseFloat(getComputedStyle(fit).marginLeft) || 0);
      var k = room > 0 && room < w ? room / w : 1;
      win.style.transform = k < 1 ? 'scale(' + k + ')' : '';
      fit.style.width = (w * k) + 'px';
      fit.style.height = (h * k) + 'px';
    }
    scale();
    window.addEventListener('resize', scale);
  }

  // ---- the see-also menus: a click, Enter or Space opens the rows, the arrows move among those
  // that can be chosen, Enter follows one, Escape closes ----
  function setupMenus() {
    document.querySelectorAll('.menu-button').forEach(function (button) {
      var list = document.getElementById(button.getAttribute('aria-controls'));
      if (!list) return;
      function rows() { return Array.prototype.slice.call(list.querySelectorAll('.row')); }
      function open(first) {
        list.hidden = false; button.setAttribute('aria-expanded', 'true');
        if (first) { var r = rows(); if (r.length) r[0].focus(); }
      }
      function close(back) {
        if (list.hidden) return;
        list.hidden = true; button.setAttribute('aria-expanded', 'false');
        if (back) button.focus();
      }
      button.addEventListener('click', function (e) { if (list.hidden) open(e.detail === 0); else close(false); });
      button.addEventListener('keydown', function (e) {
        if (e.key === 'ArrowDown' || e.key === 'ArrowUp') { e.preventDefault(); open(true); }
        else if (e.key === 'Escape') close(true);
      });
      list.addEventListener('keydown', function (e) {
        var r = rows(), i = r.indexOf(document.activeElement);
        if (!r.length) return;
        if (e.key === 'ArrowDown') { e.preventDefault(); r[(i + 1) % r.length].focus(); }
        else if (e.key === 'ArrowUp') { e.preventDefault(); r[(i - 1 + r.length) % r.length].focus(); }
        else if (e.key === 'Home') { e.preventDefault(); r[0].focus(); }
        else if (e.key === 'End') { e.preventDefault(); r[r.length - 1].focus(); }
        else if (e.key === 'Escape') { e.preventDefault(); e.stopPropagation(); close(true); }
        else if (e.key === 'Tab') close(false);
      });
      document.addEventListener('click', function (e) {
        if (!list.contains(e.target) && e.target !== button) close(false);
      });
    });
  }

  // ---- the sidebar, breadcrumbs and previous/next, from nav.js ----
  function family(i) { return site.families[i] || { name: '', bg: '#d9d9d9', fg: '#1a1a1a' }; }

  function link(e, text) {
    var a = el('a', { href: escapeAddress(up() + e.a) }, text || e.n);
    if (e === entries[current]) a.setAttribute('aria-current', 'page');
    return a;
  }

  function fillFamily(ul, f) {
    if (ul.firstChild) return;
    var frag = document.createDocumentFragment();
    for (var i = 0; i < entries.length; i++) {
      var e = entries[i];
      if (e.kind !== 'class' || e.f !== f) continue;
      var li = el('li');
      li.appendChild(link(e));
      frag.appendChild(li);
    }
    ul.appendChild(frag);
  }

  function sidebar() {
    var side = document.getElementById('sidebar');
    if (!side) return;
    side.textContent = '';
    var index = el('a', { href: up() + 'index.html' }, 'Index');
    if (here() === absolute('index.html')) index.setAttribute('aria-current', 'page');
    side.appendChild(index);
    var counts = site.families.map(function () { return 0; });
    entries.forEach(function (e) { if (e.kind === 'class') counts[e.f]++; });
    if (entries.some(function (e) { return e.kind === 'class'; })) {
      side.appendChild(el('h2', null, 'Classes'));
      site.families.forEach(function (f, i) {
        if (!counts[i]) return;
        var d = el('details', { 'data-family': f.name });
        var s = el('summary');
        var sw = el('span', { 'class': 'swatch', 'aria-hidden': 'true' });
        sw.style.background = f.bg;
        s.appendChild(sw);
        s.appendChild(document.createTextNode(f.name + ' (' + counts[i] + ')'));
        d.appendChild(s);
        var ul = el('ul');
        d.appendChild(ul);
        // A family's classes are listed when it is opened: the current page's family is open.
        d.addEventListener('toggle', function () { if (d.open) fillFamily(ul, i); });
        if (current >= 0 && entries[current].kind === 'class' && entries[current].f === i) {
          fillFamily(ul, i);
          d.open = true;
        }
        side.appendChild(d);
      });
    }
    [['tutorial', 'Tutorials', 'ol'], ['vignette', 'Vignettes', 'ul']].forEach(function (k) {
      var list = el(k[2]);
      entries.forEach(function (e) {
        if (e.kind !== k[0]) return;
        var li = el('li');
        li.appendChild(link(e));
        list.appendChild(li);
      });
      if (!list.firstChild) return;
      side.appendChild(el('h2', null, k[1]));
      side.appendChild(list);
    });
    var mark = side.querySelector('[aria-current="page"]');
    if (mark && mark.scrollIntoView && side.scrollHeight > side.clientHeight) mark.scrollIntoView({ block: 'center' });
  }

  function crumbs() {
    var nav = document.querySelector('.crumbs');
    if (!nav || nav.getAttribute('data-fixed')) return;
    var trail = [['Index', up() + 'index.html']];
    var title = document.body.getAttribute('data-title') || document.title;
    if (current >= 0) {
      var e = entries[current];
      if (e.kind === 'class') trail.push([family(e.f).name, up() + 'index.html#' + family(e.f).id]);
      else trail.push([e.kind === 'tutorial' ? 'Tutorials' : 'Vignettes', up() + 'index.html#' + e.kind + 's']);
      title = e.n;
    }
    var ol = el('ol');
    trail.forEach(function (t) {
      var li = el('li');
      li.appendChild(el('a', { href: t[1] }, t[0]));
      ol.appendChild(li);
    });
    var last = el('li');
    last.appendChild(el('span', { 'aria-current': 'page' }, title));
    ol.appendChild(last);
    nav.textContent = '';
    nav.appendChild(ol);
  }

  function pager() {
    var nav = document.querySelector('.pager');
    if (!nav) return;
    nav.textContent = '';
    nav.hidden = true;
    if (current < 0 || entries[current].kind !== 'tutorial') return;
    var tutorials = entries.filter(function (e) { return e.kind === 'tutorial'; });
    var i = tutorials.indexOf(entries[current]);
    [[tutorials[i - 1], 'prev', 'Previous'], [tutorials[i + 1], 'next', 'Next']].forEach(function (p) {
      if (!p[0]) return;
      var a = el('a', { href: escapeAddress(up() + p[0].a), 'class': p[1], rel: p[1] });
      a.appendChild(el('small', null, p[2]));
      a.appendChild(document.createTextNode(p[0].n));
      nav.appendChild(a);
      nav.hidden = false;
    });
  }

  // ---- search ----
  var texts = null, textsAsked = false, lastQuery = null, refresh = null;

  function loadTexts() {
    if (textsAsked) return;
    textsAsked = true;
    var s = el('script', { src: up() + 'search.js' });
    document.body.appendChild(s);
  }

  function kindName(e) { return e.kind === 'class' ? 'class' : e.kind; }

  // `text` with every place that holds `q` (lower case) marked.
  function highlighted(text, q) {
    var span = document.createDocumentFragment();
    var lower = text.toLowerCase(), at = 0;
    if (q) {
      for (var i = lower.indexOf(q); i >= 0; i = lower.indexOf(q, i + q.length)) {
        if (i > at) span.appendChild(document.createTextNode(text.slice(at, i)));
        span.appendChild(el('mark', null, text.slice(i, i + q.length)));
        at = i + q.length;
      }
    }
    if (at < text.length) span.appendChild(document.createTextNode(text.slice(at)));
    return span;
  }

  // Some words around the first place of `q` in `text`: few before it, so that the place is
  // seen in the one line of a narrow panel.
  function snippet(text, q) {
    var i = text.toLowerCase().indexOf(q);
    if (i < 0) return '';
    var from = Math.max(0, i - 24), to = Math.min(text.length, i + q.length + 60);
    return (from > 0 ? '\u2026' : '') + text.slice(from, to).replace(/\s+/g, ' ') + (to < text.length ? '\u2026' : '');
  }

  // The rank of entry e for q: 0 exact name, 1 name prefix, 2 name part, 3 digest, 4 text;
  // -1 when it does not match.
  function rank(e, q) {
    var i = e.l.indexOf(q);
    if (i === 0) return e.l.length === q.length ? 0 : 1;
    if (i > 0) return 2;
    if (e.dl.indexOf(q) >= 0) return 3;
    if (texts && e.t && e.t.indexOf(q) >= 0) return 4;
    return -1;
  }

  var shownMax = 50;

  // The matches of the last queries (entry and rank, in the index's order), so that a key that
  // narrows the query looks only through the matches of one it contains, and a Backspace back
  // to a query typed before costs nothing: a reader's typing is mostly both.
  var recent = [], recentMax = 16;
  function forgetMatches() { recent = []; }
  function matches(q) {
    var from = entries;
    for (var k = 0; k < recent.length; k++) {
      var m = recent[k];
      if (m.q === q) return m;
      if (q.indexOf(m.q) >= 0 && m.e.length < from.length) from = m.e;
    }
    var found = { q: q, e: [], r: [] };
    for (var i = 0; i < from.length; i++) {
      var r = rank(from[i], q);
      if (r < 0) continue;
      found.e.push(from[i]);
      found.r.push(r);
    }
    recent.unshift(found);
    if (recent.length > recentMax) recent.pop();
    return found;
  }

  // The first `shownMax` matches in order: by rank, within a rank shorter names first, then
  // the index's order; and how many of the matches are classes. Kept with the matches. The
  // matches are counted by rank and length first, so that only those shown are sorted.
  function ranked(found) {
    if (found.top) return found;
    var slots = longestName + 1, counts = new Int32Array(5 * slots), classes = 0, i;
    for (i = 0; i < found.e.length; i++) {
      counts[found.r[i] * slots + found.e[i].l.length]++;
      if (found.e[i].kind === 'class') classes++;
    }
    // The slot (rank and length) where the shown matches end, and how many of it are shown.
    var end = 0, left = shownMax;
    while (end < counts.length && counts[end] < left) left -= counts[end++];
    var top = [];
    for (i = 0; i < found.e.length; i++) {
      var slot = found.r[i] * slots + found.e[i].l.length;
      if (slot < end || (slot === end && left-- > 0)) top.push({ e: found.e[i], s: slot });
    }
    top.sort(function (x, y) { return x.s - y.s || x.e.i - y.e.i; });
    found.top = top.map(function (t) { return t.e; });
    found.classes = classes;
    return found;
  }

  function setupSearch() {
    var box = document.getElementById('q');
    var panel = document.getElementById('q-panel');
    var list = document.getElementById('q-results');
    var count = document.getElementById('q-count');
    if (!box || !panel || !list) return;
    var results = [], active = -1;

    function choose(i) {
      more(i + 1);
      var items = list.children;
      if (active >= 0 && items[active]) items[active].setAttribute('aria-selected', 'false');
      active = i;
      if (active >= 0 && items[active]) {
        items[active].setAttribute('aria-selected', 'true');
        box.setAttribute('aria-activedescendant', items[active].id);
        items[active].scrollIntoView({ block: 'nearest' });
      } else {
        box.removeAttribute('aria-activedescendant');
      }
    }
    function go(i) {
      if (i < 0 || !results[i]) return;
      location.href = escapeAddress(up() + results[i].a);
    }
    function close() {
      panel.hidden = true;
      box.setAttribute('aria-expanded', 'false');
      box.removeAttribute('aria-activedescendant');
      active = -1;
    }

    // A row is its head (kind and name), then its digest and the words of its text that match,
    // each line as high as the style says (site.css), so that the height of every row is known
    // before it is drawn. Only the rows that the panel shows are drawn, and more as it scrolls
    // or the arrows go down: most keys are typed past results that are never looked at, and a
    // key lays out no row it does not show.
    var lines = null;
    function geometry() {
      if (lines) return lines;
      var style = getComputedStyle(panel);
      function px(name, fallback) { var v = parseFloat(style.getPropertyValue(name)); return v > 0 ? v : fallback; }
      lines = { frame: px('--row-frame', 13), head: px('--head-line', 20), text: px('--text-line', 18), count: px('--count-line', 28) };
      return lines;
    }
    function rowHeight(e, q) {
      var g = geometry();
      return g.frame + g.head + (e.d ? g.text : 0) + (textHit(e, q) ? g.text : 0);
    }
    function textHit(e, q) { return e.l.indexOf(q) < 0 && e.dl.indexOf(q) < 0 && !!e.text; }
    // The height the panel shows rows in: its largest (70vh, as site.css has it), less its border
    // and a line of count (a count of two lines leaves one row drawn below the edge).
    function room() { return window.innerHeight * 0.7 - 2 - geometry().count; }
    function row(e, n, q) {
      var li = el('li', { role: 'option', id: 'q-opt-' + n, 'aria-selected': 'false', 'data-href': e.a });
      li.style.height = rowHeight(e, q) + 'px';
      var head = el('span', { 'class': 'hit-head' });
      var kind = el('span', { 'class': 'kind' }, kindName(e));
      if (e.kind === 'class') { kind.style.background = family(e.f).bg; kind.style.color = family(e.f).fg; kind.title = family(e.f).name; }
      head.appendChild(kind);
      var name = el('span', { 'class': 'hit-name' });
      name.appendChild(highlighted(e.n, q));
      head.appendChild(name);
      li.appendChild(head);
      if (e.d) {
        var digest = el('span', { 'class': 'hit-digest' });
        digest.appendChild(highlighted(e.d, q));
        li.appendChild(digest);
      }
      if (textHit(e, q)) {
        var t = el('span', { 'class': 'hit-text' });
        t.appendChild(highlighted(snippet(e.text, q), q));
        li.appendChild(t);
      }
      return li;
    }
    // Draws rows until `upTo` of the results are, or, with `height`, until the rows drawn reach
    // that far down the list (the last one is then cut by the panel's edge).
    var drawnHeight = 0;
    function more(upTo, height) {
      var frag = document.createDocumentFragment();
      for (var n = list.children.length; n < Math.min(upTo, results.length); n++) {
        if (height !== undefined && drawnHeight > height) break;
        frag.appendChild(row(results[n], n, lastQuery));
        drawnHeight += rowHeight(results[n], lastQuery);
      }
      list.appendChild(frag);
    }
    panel.addEventListener('scroll', function () {
      if (panel.scrollTop + panel.clientHeight > panel.scrollHeight - 200) more(results.length, drawnHeight + room());
    });

    function run() {
      var q = box.value.trim().toLowerCase();
      lastQuery = q;
      if (!q) { close(); results = []; list.textContent = ''; return; }
      var found = ranked(matches(q));
      results = found.top;
      var classes = found.classes, total = found.e.length, documents = total - classes;
      count.textContent = total === 0 ? 'No page matches' :
        total + (total === 1 ? ' match: ' : ' matches: ') + classes + (classes === 1 ? ' class, ' : ' classes, ') +
        documents + (documents === 1 ? ' document' : ' documents') + (total > results.length ? ' (the first ' + results.length + ' shown)' : '') +
        (texts ? '' : '; searching the texts too once they are loaded');
      list.textContent = '';
      drawnHeight = 0;
      more(results.length, room());
      list.hidden = results.length === 0;
      active = -1;
      box.removeAttribute('aria-activedescendant');
      panel.hidden = false;
      box.setAttribute('aria-expanded', 'true');
    }
    refresh = function () { if (lastQuery) run(); };

    box.addEventListener('focus', loadTexts);
    box.addEventListener('input', function () { loadTexts(); run(); });
    box.addEventListener('keydown', function (e) {
      if (e.key === 'ArrowDown') { e.preventDefault(); if (panel.hidden) run(); choose(Math.min(active + 1, results.length - 1)); }
      else if (e.key === 'ArrowUp') { e.preventDefault(); choose(Math.max(active - 1, 0)); }
      else if (e.key === 'Enter') { e.preventDefault(); go(active >= 0 ? active : 0); }
      else if (e.key === 'Escape') {
        e.preventDefault();
        if (!panel.hidden) close(); else { box.value = ''; box.blur(); }
      }
    });
    list.addEventListener('mousedown', function (e) { e.preventDefault(); });
    list.addEventListener('click', function (e) {
      var li = e.target.closest('li[role="option"]');
      if (li) go(Array.prototype.indexOf.call(list.children, li));
    });
    document.addEventListener('click', function (e) {
      if (!panel.hidden && !panel.contains(e.target) && e.target !== box) close();
    });
    // "/" anywhere but in a text field goes to the search.
    document.addEventListener('keydown', function (e) {
      var t = e.target;
      if (e.key !== '/' || e.ctrlKey || e.metaKey || e.altKey) return;
      if (t && (t.tagName === 'INPUT' || t.tagName === 'TEXTAREA' || t.isContentEditable)) return;
      e.preventDefault();
      box.focus();
      box.select();
    });
  }

  // ---- what nav.js and search.js hand over ----
  window.quorvane = {
    // {families: [{name, id, bg, fg}], classes: [[name, address, family, digest]],
    //  documents: [[title, address, "tutorial" or "vignette"]]} (tutorials in menu order).
    nav: function (data) {
      site = data;
      entries = [];
      longestName = 0;
      forgetMatches();
      var me = here();
      data.classes.forEach(function (c) {
        entries.push({ n: c[0], a: c[1], f: c[2], d: c[3] || '', kind: 'class' });
      });
      data.documents.forEach(function (d) {
        entries.push({ n: d[0], a: d[1], f: -1, d: '', kind: d[2] });
      });
      entries.forEach(function (e, i) {
        e.i = i;
        e.l = e.n.toLowerCase();
        longestName = Math.max(longestName, e.l.length);
        e.dl = e.d.toLowerCase();
        if (current < 0 && absolute(escapeAddress(e.a)) === me) current = i;
      });
      sidebar();
      crumbs();
      pager();
    },
    // One text per entry, in the order of nav.js: descriptions, reference and document text.
    texts: function (list) {
      texts = list;
      window.quorvane.textsLoaded = true;
      for (var i = 0; i < entries.length && i < list.length; i++) {
        entries[i].text = list[i] || '';
        entries[i].t = entries[i].text.toLowerCase();
      }
      forgetMatches();  // the texts match too now
      if (refresh) refresh();
    }
  };

  document.addEventListener('DOMContentLoaded', function () {
    setupTheme();
    setupNavToggle();
    setupDrawing();
    setupMenus();
    setupSearch();
  });
})();
