// The identity service's own pages and mails, used the way a person's browser
// and mail program would: fetch a page, fill in its form, follow the redirect.
import { readdir, readFile } from 'node:fs/promises';
import path from 'node:path';

const FETCH_LIMIT_MS = 15_000;

function decodeEntities(text) {
  return text
    .replace(/&quot;/g, '"')
    .replace(/&#39;|&#x27;/g, "'")
    .replace(/&lt;/g, '<')
    .replace(/&gt;/g, '>')
    .replace(/&amp;/g, '&');
}

/** The first form of a page: its target and its hidden fields. */
export function readForm(html, pageUrl) {
  const form = /<form\b([^>]*)>([\s\S]*?)<\/form>/i.exec(html);
  if (!form) throw new Error(`no form on ${pageUrl}:\n${html.slice(0, 2000)}`);
  const action = /\baction="([^"]*)"/i.exec(form[1]);
  const fields = {};
  for (const input of form[2].matchAll(/<input\b([^>]*)>/gi)) {
    const name = /\bname="([^"]*)"/i.exec(input[1]);
    const type = /\btype="([^"]*)"/i.exec(input[1]);
    const value = /\bvalue="([^"]*)"/i.exec(input[1]);
    if (name && type?.[1].toLowerCase() === 'hidden')
      fields[decodeEntities(name[1])] = decodeEntities(value?.[1] ?? '');
  }
  return { action: new URL(decodeEntities(action?.[1] ?? ''), pageUrl).href, fields };
}

/**
 * Opens the provider sign-in address the app handed to the system browser,
 * signs in (or, with `intent` 'sign-up', creates the account) on the service's
 * page, and answers the address the page redirects to.
 */
export async function signInOnServicePage(authorizeUrl, { email, password, intent = 'sign-in' }) {
  const page = await fetch(authorizeUrl, { redirect: 'manual', signal: AbortSignal.timeout(FETCH_LIMIT_MS) });
  if (page.status !== 200) throw new Error(`GET ${authorizeUrl}: ${page.status} ${await page.text()}`);
  const { action, fields } = readForm(await page.text(), authorizeUrl);
  const body = new URLSearchParams({ ...fields, intent, email, password });
  if (intent === 'sign-up') body.set('confirm', password);
  const answer = await fetch(action, {
    method: 'POST',
    redirect: 'manual',
    headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    body,
    signal: AbortSignal.timeout(FETCH_LIMIT_MS),
  });
  const location = answer.headers.get('location');
  if (answer.status < 300 || answer.status > 399 || !location) {
    throw new Error(`POST ${action}: ${answer.status} without a redirect: ${(await answer.text()).slice(0, 2000)}`);
  }
  return location;
}

/** The links in the newest mail the service wrote for `recipient`. */
export async function linksInLatestMail(dataDir, recipient) {
  const dirs = [path.join(dataDir, 'outbox')];
  for (const entry of await readdir(dataDir, { withFileTypes: true })) {
    if (entry.isDirectory()) dirs.push(path.join(dataDir, entry.name, 'outbox'), path.join(dataDir, entry.name));
  }
  const mails = [];
  for (const dir of dirs) {
    let names = [];
    try {
      names = await readdir(dir);
    } catch {
      continue;
    }
    for (const name of names.filter((n) => n.endsWith('.eml'))) {
      const text = await readFile(path.join(dir, name), 'utf8');
      if (new RegExp(`^To: .*${recipient.replace(/[.+]/g, '\\$&')}`, 'mi').test(text)) mails.push({ name, text });
    }
  }
  mails.sort((a, b) => a.name.localeCompare(b.name));
  const latest = mails.at(-1);
  if (!latest) throw new Error(`no mail for ${recipient} under ${dataDir}`);
  return [...latest.text.matchAll(/https?:\/\/[^\s<>"]+/g)].map((match) => match[0]);
}
