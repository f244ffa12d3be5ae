import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { Avatar } from './Avatar';
import { Badge, Card, MessageLine, Spinner, Steps, type PageMessage } from './elements';

const html = (node: React.ReactElement) => renderToStaticMarkup(node);

describe('Avatar', () => {
  it.each([
    [36, 'width:36px;height:36px;font-size:15px'],
    [52, 'width:52px;height:52px;font-size:22px'],
    [28, 'width:28px;height:28px;font-size:12px'],
  ])('at %i pixels sets its size and a 0.42 font size', (size, style) => {
    expect(html(<Avatar url="" name="가나" size={size} />)).toContain(`style="${style}"`);
  });

  it('shows a picture lazily, without a referrer and without alternative text', () => {
    expect(html(<Avatar url="https://img.test/a.png" name="가나" />)).toBe(
      '<img class="avatar" src="https://img.test/a.png" alt="" loading="lazy" referrerPolicy="no-referrer" style="width:36px;height:36px;font-size:15px"/>',
    );
  });

  it.each([[''], [null], [undefined], ['http://img.test/a.png'], ['javascript:alert(1)'], ['data:image/png;base64,AA'], ['//img.test/a.png']])(
    'without an https picture (%j) shows the initial, hidden from assistive technology',
    (url) => {
    expect(html(<Avatar url={url} name="  다람쥐 " />)).toBe(
      '<span class="avatar avatar-empty" aria-hidden="true" style="width:36px;height:36px;font-size:15px">다</span>',
    );
    },
  );
});

describe('MessageLine', () => {
  it.each<[PageMessage, string]>([
    [null, ''],
    [{ kind: 'error', text: '실패' }, '<p class="msg msg-error" role="alert">실패</p>'],
    [{ kind: 'ok', text: '됐어요' }, '<p class="msg msg-ok" role="status">됐어요</p>'],
    [{ kind: 'muted', text: '취소했어요.' }, '<p class="msg msg-muted" role="status">취소했어요.</p>'],
    [{ kind: 'error', text: '' }, '<p class="msg msg-error" role="alert"></p>'],
    [{ kind: 'error', text: '<i>x</i>' }, '<p class="msg msg-error" role="alert">&lt;i&gt;x&lt;/i&gt;</p>'],
  ])('%j', (msg, markup) => {
    expect(html(<MessageLine msg={msg} />)).toBe(markup);
  });
});

describe('Card', () => {
  it.each([
    ['neither title nor actions: no header', <Card>본문</Card>, '<section class="card">본문</section>'],
    [
      'actions only: the header holds just them',
      <Card actions={<Badge kind="ok">연결됨</Badge>}>본문</Card>,
      '<section class="card"><div class="card-head"><div class="card-actions"><span class="badge badge-ok">연결됨</span></div></div>본문</section>',
    ],
    [
      'a title: a second-level heading',
      <Card title="계정">본문</Card>,
      '<section class="card"><div class="card-head"><h2>계정</h2></div>본문</section>',
    ],
  ])('%s', (_, node, markup) => {
    expect(html(node)).toBe(markup);
  });
});

describe('small pieces', () => {
  it.each([
    ['a badge without kind', <Badge>보통</Badge>, '<span class="badge">보통</span>'],
    ['a muted badge', <Badge kind="muted">꺼짐</Badge>, '<span class="badge badge-muted">꺼짐</span>'],
    ['the large spinner', <Spinner />, '<span class="spinner" role="status" aria-label="기다리는 중"></span>'],
    ['the small spinner', <Spinner small />, '<span class="spinner spinner-small" role="status" aria-label="기다리는 중"></span>'],
    ['steps in order', <Steps items={['하나', <b key="b">둘</b>]} />, '<ol class="steps"><li>하나</li><li><b>둘</b></li></ol>'],
  ])('%s', (_, node, markup) => {
    expect(html(node)).toBe(markup);
  });
});
