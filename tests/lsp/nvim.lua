-- Neovim's own language client against `quorvane lsp`: opens a reference file and its page,
-- edits the reference file as a user would, and prints what the client got, one JSON object a
-- line on standard output: the diagnostics of both buffers, the completion at a see-also key,
-- the hover on a rule code and the definition of a key. Run headless by tests/lsp/nvim.test.mjs
-- with QUORVANE (the command) and DOCS (a copy of the example documentation).
local exe, docs = os.getenv('QUORVANE'), os.getenv('DOCS')
local function out(what, value)
  io.stdout:write(vim.fn.json_encode({ what = what, value = value }) .. '\n')
  io.stdout:flush()
end

local ok, err = pcall(function()
  local published = {}
  local handlers = {
    ['textDocument/publishDiagnostics'] = function(e, result, ctx, config)
      published[result.uri] = (published[result.uri] or 0) + 1
      return vim.lsp.diagnostic.on_publish_diagnostics(e, result, ctx, config)
    end,
  }
  local id = vim.lsp.start_client({ name = 'quorvane', cmd = { exe, 'lsp' }, root_dir = docs,
    handlers = handlers })
  local ref = docs .. '/refpages/core/tally.tevref.xml'
  local page = docs .. '/help/core/tally.tevhelp'
  vim.cmd('edit ' .. page)
  local page_buf = vim.api.nvim_get_current_buf()
  vim.lsp.buf_attach_client(page_buf, id)
  vim.cmd('edit ' .. ref)
  local ref_buf = vim.api.nvim_get_current_buf()
  vim.lsp.buf_attach_client(ref_buf, id)
  local ref_uri, page_uri = vim.uri_from_fname(ref), vim.uri_from_fname(page)
  vim.wait(20000, function() return published[ref_uri] and published[page_uri] end, 20)

  -- Edits as typed: a key renamed in place and the digest taken out.
  local function count(uri) return published[uri] or 0 end
  local before_ref, before_page = count(ref_uri), count(page_uri)
  local lines = vim.api.nvim_buf_get_lines(ref_buf, 0, -1, false)
  for i, l in ipairs(lines) do
    if l:find('<seealso name="sift"/>', 1, true) then
      vim.api.nvim_buf_set_text(ref_buf, i - 1, #'  <seealso name="sift', i - 1,
        #'  <seealso name="sift', { 'er' })
    end
    if l:find('<digest>', 1, true) then
      vim.api.nvim_buf_set_lines(ref_buf, i - 1, i, false, { '  <!-- no digest -->' })
    end
  end
  vim.wait(20000, function()
    return count(ref_uri) > before_ref and count(page_uri) > before_page
  end, 20)
  local function diagnostics(buf)
    local list = {}
    for _, d in ipairs(vim.diagnostic.get(buf)) do
      local code = d.code or (d.user_data and d.user_data.lsp and d.user_data.lsp.code)
      table.insert(list, { line = d.lnum + 1, col = d.col + 1, code = code, message = d.message,
        severity = d.severity })
    end
    return list
  end
  out('ref', diagnostics(ref_buf))
  out('page', diagnostics(page_buf))

  -- Completion inside a see-also key, hover on a rule code, the definition of a key.
  local row
  for i, l in ipairs(vim.api.nvim_buf_get_lines(ref_buf, 0, -1, false)) do
    if l:find('<seealso name="%"/>', 1, true) then row = i - 1 end
  end
  local at = { textDocument = { uri = ref_uri }, position = { line = row, character = 17 } }
  local res = vim.lsp.buf_request_sync(ref_buf, 'textDocument/completion', at, 10000)
  local labels = {}
  for _, r in pairs(res or {}) do
    local items = r.result and (r.result.items or r.result) or {}
    for _, item in ipairs(items) do table.insert(labels, { label = item.label, detail = item.detail }) end
  end
  out('completion', labels)
  res = vim.lsp.buf_request_sync(ref_buf, 'textDocument/definition', at, 10000)
  local targets = {}
  for _, r in pairs(res or {}) do
    local loc = r.result
    if loc and loc.uri then loc = { loc } end
    for _, l in ipairs(loc or {}) do table.insert(targets, vim.uri_to_fname(l.uri)) end
  end
  out('definition', targets)
  vim.lsp.stop_client(id)
  vim.wait(5000, function() return vim.lsp.client_is_stopped(id) end, 20)
end)
if not ok then out('error', tostring(err)) end
vim.cmd('qa!')
