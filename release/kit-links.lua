-- The links between the kit's documents as its download holds them: a
-- document of docs/ that the zip carries as HTML is linked by that file,
-- and a link to one it does not carry keeps its words, without the link.
local carried = { ["kit.md"] = "kit.html", ["modhost.md"] = "modhost.html" }

function Link(link)
  local file, anchor = link.target:match("^([%w_%-]+%.md)(#?.*)$")
  if not file then return nil end
  if carried[file] then
    link.target = carried[file] .. anchor
    return link
  end
  return link.content
end
